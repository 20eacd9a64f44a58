# Writes the changelog in the form Debian reads, for the version being packaged: one entry that
# points to CHANGELOG.md, dated by SOURCE_DATE_EPOCH so that its bytes do not depend on the day of
# the build. Run with cmake -P and the variables VERSION, MAINTAINER, EPOCH and OUTPUT.
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${OUTPUT}"
"stategraph (${VERSION}) unstable; urgency=medium

  * Release ${VERSION}: its changes, and the SHA-256 of the document each build
    prints, are in /usr/share/doc/stategraph/CHANGELOG.md.

 -- ${MAINTAINER}  ${date}
")
