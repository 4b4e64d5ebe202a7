// Ostrel variant: depth-first pattern growth by prefix projection. The miner's functions are
// members of `ostrel::Ostrel`.
#pragma once

#include "quillex/utility.hpp"
