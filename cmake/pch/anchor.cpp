// Empty: the target this source belongs to exists to build a precompiled
// header that other targets reuse.
