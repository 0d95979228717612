// The blank presentation: one blank slide on a 4:3 screen, its layout, its
// master and the "Office Theme".
#include "desktop/office_package.h"

namespace vellomar::desktop {
namespace {

// Shared by the root elements of the presentation, master, layout and slide. It has no leading
// space, so the text before it must end with one.
constexpr const char* kPresentationNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// A shape tree needs its own group properties even with no shapes in it. The master, layout and
// slide each embed this same one.
constexpr const char* kEmptyShapeTree =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr></p:spTree>";

// Numbers the links rId1, rId2 and so on in list order. The r:id values in the part that owns the
// links rely on that order, so reordering a list silently redirects them. The first of each pair
// is only the last word of the type.
std::string relationships(const std::vector<std::pair<std::string, std::string>>& typeAndTarget) {
  std::string out = std::string(kXmlDeclaration) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 1;
  for (const auto& [type, target] : typeAndTarget) {
    out += "<Relationship Id=\"rId" + std::to_string(id++) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\"" +
           target + "\"/>";
  }
  return out + "</Relationships>";
}

// Assembles the colours, fonts and format styles from small helpers. The schema fixes the order of
// the colours and wants at least three entries in each of the four style lists, which is why plain
// fills and empty effects are repeated.
std::string theme() {
  auto srgb = [](const char* name, const char* value) {
    return std::string("<a:") + name + "><a:srgbClr val=\"" + value + "\"/></a:" + name + ">";
  };
  // phClr stands for the colour that a shape's style reference supplies, so one fill serves every
  // theme colour.
  const std::string solidPh = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  // Modifiers are in thousandths of a percent, so 110000 is 110%. An empty saturation leaves its
  // element out, as in the third fill style. The angle is in 60000ths of a degree: 5400000 is 90
  // degrees, top to bottom.
  auto gradient = [](const char* lum1, const char* sat1, const char* lum2, const char* sat2) {
    auto stop = [](const char* pos, const char* lum, const char* sat) {
      std::string s = std::string("<a:gs pos=\"") + pos + "\"><a:schemeClr val=\"phClr\"><a:lumMod val=\"" + lum + "\"/>";
      if (sat[0] != '\0') s += std::string("<a:satMod val=\"") + sat + "\"/>";
      return s + "</a:schemeClr></a:gs>";
    };
    return "<a:gradFill rotWithShape=\"1\"><a:gsLst>" + stop("0", lum1, sat1) + stop("100000", lum2, sat2) +
           "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>";
  };
  // Widths are in EMU, 12700 to the point, so the three styles are 0.5, 1 and 1.5 points wide.
  auto line = [&](const char* width) {
    return std::string("<a:ln w=\"") + width + "\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\">" + solidPh +
           "<a:prstDash val=\"solid\"/></a:ln>";
  };
  const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
  return std::string(kXmlDeclaration) +
         "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
         "<a:themeElements><a:clrScheme name=\"Office\">"
         "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
         "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>" +
         srgb("dk2", "1F497D") + srgb("lt2", "EEECE1") + srgb("accent1", "4F81BD") + srgb("accent2", "C0504D") +
         srgb("accent3", "9BBB59") + srgb("accent4", "8064A2") + srgb("accent5", "4BACC6") +
         srgb("accent6", "F79646") + srgb("hlink", "0000FF") + srgb("folHlink", "800080") +
         "</a:clrScheme><a:fontScheme name=\"Office\">"
         "<a:majorFont><a:latin typeface=\"Aptos Display\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
         "<a:minorFont><a:latin typeface=\"Aptos\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
         "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>" +
         solidPh + gradient("110000", "105000", "105000", "110000") + gradient("102000", "", "102000", "") +
         "</a:fillStyleLst><a:lnStyleLst>" + line("6350") + line("12700") + line("19050") +
         "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect + "</a:effectStyleLst><a:bgFillStyleLst>" +
         solidPh + solidPh + solidPh +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
}

}  // namespace

// The parts refer to each other: the presentation to the master and the slide, the slide to its
// layout, the layout to the master, and the master to both layout and theme. Each link needs its
// relationship entry, and each of these parts its content-type override.
PackageParts blankPowerPointPresentationParts(std::int64_t unixSeconds) {
  const std::string pml = "application/vnd.openxmlformats-officedocument.presentationml.";
  PackageParts parts = officeCommonParts("ppt/presentation.xml",
                                         {{"/ppt/presentation.xml", pml + "presentation.main+xml"},
                                          {"/ppt/slideLayouts/slideLayout1.xml", pml + "slideLayout+xml"},
                                          {"/ppt/slideMasters/slideMaster1.xml", pml + "slideMaster+xml"},
                                          {"/ppt/slides/slide1.xml", pml + "slide+xml"},
                                          {"/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"}},
                                         unixSeconds);
  // Ties the logical colours to the theme's slots: bg1 becomes lt1, the window colour, so the
  // master's background is normally white. Only the master carries the map; the layout and slide
  // state that they use the master's.
  const std::string colourMap =
      "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
      "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
      "folHlink=\"folHlink\"/>";
  // Master ids start at 2147483648 and slide ids at 256, the lowest the schema allows. At 914400
  // EMU to the inch the slide is 10 by 7.5 inches, and the notes page is the same size turned
  // upright.
  parts["ppt/presentation.xml"] =
      std::string(kXmlDeclaration) + "<p:presentation " + kPresentationNs +
      "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
      "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"
      "<p:sldSz cx=\"9144000\" cy=\"6858000\" type=\"screen4x3\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
      "</p:presentation>";
  // The master must come first and the slide second, to match rId1 and rId2 in the presentation
  // above.
  parts["ppt/_rels/presentation.xml.rels"] =
      relationships({{"slideMaster", "slideMasters/slideMaster1.xml"}, {"slide", "slides/slide1.xml"}});
  // The layout's id is one above the master's because master and layout ids share one range and
  // must not repeat.
  parts["ppt/slideMasters/slideMaster1.xml"] =
      std::string(kXmlDeclaration) + "<p:sldMaster " + kPresentationNs +
      "><p:cSld><p:bg><p:bgPr><a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>" +
      kEmptyShapeTree + "</p:cSld>" + colourMap +
      "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
      "<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>";
  // Targets are relative to ppt/slideMasters, hence the leading "../". The layout must stay first,
  // as rId1 in the master's layout list; the theme is found by its relationship type, so no r:id
  // names it.
  parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"] =
      relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}});
  parts["ppt/slideLayouts/slideLayout1.xml"] = std::string(kXmlDeclaration) + "<p:sldLayout " + kPresentationNs +
                                               " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">" +
                                               kEmptyShapeTree +
                                               "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
  // The link back to the master, from which the layout takes its theme and colour map.
  parts["ppt/slideLayouts/_rels/slideLayout1.xml.rels"] =
      relationships({{"slideMaster", "../slideMasters/slideMaster1.xml"}});
  parts["ppt/slides/slide1.xml"] = std::string(kXmlDeclaration) + "<p:sld " + kPresentationNs + "><p:cSld>" +
                                   kEmptyShapeTree + "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
  // The slide names only its layout; the master and theme are reached through that.
  parts["ppt/slides/_rels/slide1.xml.rels"] = relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"}});
  parts["ppt/theme/theme1.xml"] = theme();
  return parts;
}

}  // namespace vellomar::desktop
