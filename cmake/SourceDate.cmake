# SPDX-License-Identifier: MIT
# The time of the commit that a source archive was made from: git archive
# writes it in place of the placeholder (see .gitattributes), so that a
# build of the unpacked archive stamps its packages as a build of the
# checkout does. In the checkout itself the placeholder stays.
set(VHCAT_SOURCE_EPOCH "$Format:%ct$")
