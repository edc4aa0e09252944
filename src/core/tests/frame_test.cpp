#include "core/frame.h"
#include <gtest/gtest.h>
