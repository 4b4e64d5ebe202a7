// LargeOstrel variant: the pattern record.
#include "quillex/largeostrel/src/pattern.hpp"

namespace largeostrel {

Pattern::Pattern(int item) : seq{item} {}

}  // namespace largeostrel
