# SPDX-License-Identifier: MIT
# The time and the hash of the commit that a source archive was made from:
# git archive writes them in place of the placeholders (see
# .gitattributes), so that a build of the unpacked archive stamps and names
# its packages as a build of the checkout does. In the checkout itself the
# placeholders stay.
set(VHCAT_SOURCE_EPOCH "$Format:%ct$")
set(VHCAT_SOURCE_COMMIT "$Format:%h$")
