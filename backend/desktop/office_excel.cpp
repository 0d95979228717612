// The blank workbook: one empty sheet named "Sheet1".
#include "desktop/office_package.h"

namespace vellomar::desktop {

// A reader finds the sheet by following links: the package relationships name xl/workbook.xml,
// whose sheet entry carries rId1, and the workbook's relationships resolve rId1 to the sheet part.
// Renaming a part means changing its map key, its override and the link to it.
PackageParts blankExcelWorkbookParts(std::int64_t unixSeconds) {
  PackageParts parts = officeCommonParts(
      "xl/workbook.xml",
      {{"/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
       {"/xl/worksheets/sheet1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"}},
      unixSeconds);
  parts["xl/workbook.xml"] =
      std::string(kXmlDeclaration) +
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  // The target is relative to the workbook's folder, so worksheets/sheet1.xml means
  // xl/worksheets/sheet1.xml.
  parts["xl/_rels/workbook.xml.rels"] =
      std::string(kXmlDeclaration) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/></Relationships>";
  // The sheetData element is required by the schema even when the sheet has no rows.
  parts["xl/worksheets/sheet1.xml"] =
      std::string(kXmlDeclaration) +
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData/></worksheet>";
  return parts;
}

}  // namespace vellomar::desktop
