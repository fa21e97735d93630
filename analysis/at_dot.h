// The written-out forms of an address ("ann [at] shop [dot] test", "info arroba tienda.es",
// "kontakt(ät)firma(punkt)de", "info【アット】shop.jp"), with the words of vocabulary.tsv.
#pragma once

#include "analysis/address_finder.h"

namespace tolvane {

// The "at-dot" finder of today's web.
const AddressFinder& WrittenOutAddressFinder();

}  // namespace tolvane
