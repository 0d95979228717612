// Store package style sheets as the page takes them: parsed by the browser
// into constructed sheets (the page's policy admits no <style> element),
// checked rule by rule for addresses outside the page, and, for a widget,
// each rule put inside the @scope of its cards, so no text of the sheet can
// close that scope early.
import {
  checkNoImport, isOutsideReference, outsideReferenceError, styleReferences, widgetScopeSelector,
} from "./package-rules.js";

// Rules whose text names an address without loading it.
const NAMESPACE_RULE = 10;

function checkDeclarations(style, path, pageAddress) {
  for (let i = 0; i < style.length; i += 1) {
    const name = style.item(i);
    const refs = styleReferences(style.getPropertyValue(name), { custom: name.startsWith("--") });
    const outside = refs.find((ref) => isOutsideReference(ref, pageAddress));
    if (outside !== undefined) throw outsideReferenceError(path, outside);
  }
}

function checkRules(rules, path, pageAddress) {
  for (const rule of rules) {
    if (rule.type === NAMESPACE_RULE) continue;
    if (rule.style) checkDeclarations(rule.style, path, pageAddress);
    if (typeof rule.initialValue === "string") {
      const outside = styleReferences(rule.initialValue, { custom: true }).find((ref) => isOutsideReference(ref, pageAddress));
      if (outside !== undefined) throw outsideReferenceError(path, outside);
    }
    if (rule.cssRules) checkRules(rule.cssRules, path, pageAddress);
  }
}

function parse(win, text) {
  const sheet = new win.CSSStyleSheet();
  sheet.replaceSync(text);
  return sheet;
}

/** A widget's rules, each inserted on its own into the scope of the widget's cards. */
function scoped(win, parsed, id, path) {
  const sheet = parse(win, `@scope (${widgetScopeSelector(id)}) {}`);
  const scope = sheet.cssRules[0];
  if (typeof scope?.insertRule !== "function") {
    throw new Error(`store package style sheet ${path} cannot be scoped to its widget here`);
  }
  for (const rule of parsed.cssRules) {
    try {
      scope.insertRule(rule.cssText, scope.cssRules.length);
    } catch {
      throw new Error(`store package style sheet ${path}: a rule cannot be scoped to its widget: ${rule.cssText.slice(0, 80)}`);
    }
  }
  return sheet;
}

/**
 * The constructed sheet of one package file; throws for a sheet that reaches
 * outside the page or that cannot be scoped. win: the page's window.
 */
export function packageStyleSheet(win, { kind, id, path, text }) {
  const css = String(text ?? "");
  checkNoImport(path, css);
  const parsed = parse(win, css);
  checkRules(parsed.cssRules, path, win.location.href);
  return kind === "plugin" ? scoped(win, parsed, id, path) : parsed;
}

/** The sheets of the loaded packages in the document, by mark (kind:id:path). */
export function createPackageSheets(doc) {
  const sheets = new Map();
  const ours = new Set();

  function apply() {
    const others = [...doc.adoptedStyleSheets].filter((sheet) => !ours.has(sheet));
    ours.clear();
    for (const sheet of sheets.values()) ours.add(sheet);
    doc.adoptedStyleSheets = [...others, ...sheets.values()];
  }

  return {
    /** Puts in (or replaces) the sheets of one package, all at once. */
    put(entries) {
      for (const [mark, sheet] of entries) sheets.set(mark, sheet);
      apply();
    },
    /** Takes out every sheet whose mark is not kept. */
    keepOnly(kept) {
      for (const mark of [...sheets.keys()]) if (!kept.has(mark)) sheets.delete(mark);
      apply();
    },
    /** [[mark, text]] of the sheets in the document, in their order. */
    list: () => [...sheets].map(([mark, sheet]) => [mark, [...sheet.cssRules].map((r) => r.cssText).join("\n")]),
  };
}
