// The allow-list through which a downloaded widget's markup reaches its
// card: no scripts, event handlers, ids, inline styles, link targets,
// forms or frames; images only as data:image addresses; data-* and aria-*
// kept. Widgets act only through buttons with data-plugin-action. The
// attributes that name an address are forbidden outright; src survives only
// on images and only as a data:image address (the hook below).
import createDOMPurify from "dompurify";

const FORBID_TAGS = [
  "script", "style", "link", "meta", "base", "iframe", "frame", "frameset", "object", "embed", "applet",
  "form", "input", "textarea", "select", "option", "optgroup", "fieldset", "output", "dialog", "template",
  "portal", "audio", "video", "source", "track", "foreignObject", "use", "animate", "set", "image", "feImage",
];
const FORBID_ATTR = [
  "id", "style", "href", "xlink:href", "action", "formaction", "srcset", "name", "form", "target", "ping",
  "background", "poster", "autofocus", "popover", "popovertarget",
];
const DATA_IMAGE = /^data:image\/(?:png|jpe?g|gif|webp|avif|bmp);/i;

const CONFIG = Object.freeze({
  USE_PROFILES: { html: true, svg: true },
  FORBID_TAGS,
  FORBID_ATTR,
  ALLOW_DATA_ATTR: true,
  ALLOW_ARIA_ATTR: true,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  SANITIZE_DOM: true,
  RETURN_TRUSTED_TYPE: false,
});

/**
 * Builds the sanitizer over a window (the page's own parser). The
 * returned function takes the markup and the card's plugin id: a
 * data-plugin-id naming another widget is dropped, so a card can only ask
 * for actions on itself.
 */
export function createMarkupSanitizer(win = globalThis) {
  const purify = createDOMPurify(win);
  let cardId = "";
  purify.addHook("uponSanitizeAttribute", (node, data) => {
    const name = data.attrName;
    if (name === "src" && !(node.nodeName === "IMG" && DATA_IMAGE.test(String(data.attrValue).trim()))) {
      data.keepAttr = false;
    } else if (name === "data-plugin-id" && data.attrValue !== cardId) {
      data.keepAttr = false;
    } else if (name.startsWith("on")) {
      data.keepAttr = false;
    }
  });
  return function sanitizePluginMarkup(markup, pluginId = "") {
    cardId = String(pluginId);
    try {
      return purify.sanitize(String(markup ?? ""), CONFIG);
    } finally {
      cardId = "";
    }
  };
}
