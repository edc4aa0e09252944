#include "core/options.h"

#include <gtest/gtest.h>
