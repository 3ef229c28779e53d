#pragma once
// Clang's thread-safety attributes: a member says which mutex guards it
// (GUARDED_BY), a function which mutex it expects held (REQUIRES) or takes
// and lets go (ACQUIRE, RELEASE), and a clang build with -Wthread-safety
// rejects code that touches guarded state without its lock. Other compilers
// see nothing.

#if defined(__clang__)
#define WREN_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define WREN_THREAD_ATTRIBUTE(x)
#endif

// On a type: it is a lock ("mutex"), or an object that holds one for its life.
#define CAPABILITY(x) WREN_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY WREN_THREAD_ATTRIBUTE(scoped_lockable)

// On data: read or written only with the mutex held; for a pointer, what it
// points to.
#define GUARDED_BY(x) WREN_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) WREN_THREAD_ATTRIBUTE(pt_guarded_by(x))

// On a function: the caller holds the mutexes (REQUIRES) or must not
// (EXCLUDES); the function takes them (ACQUIRE), takes them when it returns
// the given value (TRY_ACQUIRE), or lets them go (RELEASE). Without an
// argument, on a member of a lock type: the object itself.
#define REQUIRES(...) WREN_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) WREN_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) WREN_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) WREN_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define RELEASE(...) WREN_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))

// On a function the analysis cannot follow (the lock types' own bodies, or
// state whose owner changes hands by a protocol the attributes cannot say);
// each use says why it is safe.
#define NO_THREAD_SAFETY_ANALYSIS WREN_THREAD_ATTRIBUTE(no_thread_safety_analysis)
