// The tests' precompiled headers: the standard ones and GoogleTest's.
#include "std_headers.h"

#include <gtest/gtest.h>
