#include "platform/marker_link.h"

#include <gtest/gtest.h>
