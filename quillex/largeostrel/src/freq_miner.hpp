// LargeOstrel variant: depth-first pattern growth by prefix projection over candidate lists.
// The miner's functions are members of `largeostrel::LargeOstrel`.
#pragma once

#include "quillex/largeostrel/src/utility.hpp"
