// The blank word-processing document: one empty paragraph on a US Letter
// page with one-inch margins.
#include "desktop/office_package.h"

namespace vellomar::desktop {

// The document part refers to no other part, so it needs no relationships part of its own.
PackageParts blankWordDocumentParts(std::int64_t unixSeconds) {
  PackageParts parts = officeCommonParts(
      "word/document.xml",
      {{"/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"}},
      unixSeconds);
  // Sizes are in twentieths of a point, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches, and
  // 720 is half an inch. The section properties must stay the last element of the body.
  parts["word/document.xml"] =
      std::string(kXmlDeclaration) +
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<w:body><w:p/><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
      "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
      "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return parts;
}

}  // namespace vellomar::desktop
