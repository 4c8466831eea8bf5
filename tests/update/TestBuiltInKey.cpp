// Update as a build with publisher keys built in: the keys come from
// QUVIX_TEST_BUILT_IN_KEY, which the tests set to keys they made at run time. Linked
// only into the test programs' copy of Update, never into the one that ships.
#include "UpdateSettings.h"

namespace {

[[maybe_unused]] const bool kBuiltIn = [] {
    quvix::setBuiltInListKeyText(qEnvironmentVariable("QUVIX_TEST_BUILT_IN_KEY"));
    return true;
}();

} // namespace
