// One store card as elements. Every text from the catalogue goes in as
// text; only the page's own class names and attributes are set.
import { mainButton, offersDelete } from "./card-state.js";

const KIND_KEYS = Object.freeze({
  gallery: "store.kindGalleryTheme",
  plugins: "store.kindPlugin",
  orb: "store.kindOrbHalo",
  panel: "store.kindPanelTint",
});
const KIND_MODIFIERS = Object.freeze({ gallery: "gallery", plugins: "plugin", orb: "orb", panel: "panel" });
const TIME_TAGS = new Set(["time", "time-theme", "时间"]);

/** The translated kind of a card. */
export function translatedKind(card, t) {
  return t(KIND_KEYS[card.tab] ?? KIND_KEYS.gallery);
}

/** A gallery theme tagged as a time theme, in its own tags or the service item's (any case). */
export function isTimeTheme(card) {
  if (card.tab !== "gallery") return false;
  const tags = [...(card.tags ?? []), ...(Array.isArray(card.backend?.tags) ? card.backend.tags : [])];
  return tags.some((tag) => typeof tag === "string" && TIME_TAGS.has(tag.trim().toLowerCase()));
}

function el(doc, tag, className, text) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function preview(doc, card, modifier) {
  const box = el(doc, "div", `store-card__preview store-card__preview--${modifier}`);
  if (card.previewUrl) {
    box.classList.add("store-card__preview--has-image");
    const img = el(doc, "img", "store-card__image");
    img.loading = "lazy";
    img.decoding = "async";
    img.alt = "";
    img.src = card.previewUrl;
    box.append(img);
  } else if (card.tab === "orb") {
    box.append(el(doc, "span", "store-card__orb-preview"));
  } else if (card.tab === "panel") {
    box.append(el(doc, "span", "store-card__panel-preview"));
  }
  return box;
}

function metaLine(card, { t, locale }) {
  const parts = [card.meta];
  const includedPlugin = card.tab === "plugins" && card.includedByDefault;
  if (Number.isInteger(card.downloadCount) && !includedPlugin) {
    parts.push(t("store.downloadCount", { count: new Intl.NumberFormat(locale).format(card.downloadCount) }));
  }
  if (card.includedByDefault) parts.push(t("store.included"));
  return parts.filter((part) => part).join(" · ");
}

function progressBar(doc, download) {
  const bar = el(doc, "div", "store-card__progress");
  const percent = download ? download.percent : 0;
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  bar.setAttribute("aria-valuenow", String(percent));
  if (!download) bar.setAttribute("aria-hidden", "true");
  const fill = el(doc, "span", "store-card__progress-fill");
  fill.style.width = `${percent}%`;
  bar.append(fill);
  return bar;
}

/**
 * The card element. view: { doc, t, locale, tab (the store's tab), state
 * (cardState), download (the item's display or null) }.
 */
export function renderStoreCard(card, { doc, t, locale, tab, state, download }) {
  const modifier = KIND_MODIFIERS[card.tab] ?? "gallery";
  const activeReady = state.active && state.ready;
  const root = el(doc, "article", `store-card store-card--${modifier}`);
  if (activeReady) root.classList.add("store-card--active");
  root.dataset.storeItemId = card.id;

  const body = el(doc, "div", "store-card__body");
  const row = el(doc, "div", "store-card__title-row");
  row.append(el(doc, "span", "store-card__kind", translatedKind(card, t)));
  const badges = el(doc, "span", "store-card__badges");
  if (isTimeTheme(card)) badges.append(el(doc, "span", "store-card__badge store-card__badge--time", t("store.timeTag")));
  if (activeReady) badges.append(el(doc, "span", "store-card__badge store-card__badge--active", t("store.active")));
  row.append(badges);
  body.append(row, el(doc, "h4", "store-card__title", card.title));
  if (card.description) body.append(el(doc, "p", "store-card__description", card.description));
  body.append(progressBar(doc, download));

  const footer = el(doc, "footer", "store-card__footer");
  footer.append(el(doc, "span", "store-card__meta", metaLine(card, { t, locale })));
  const actions = el(doc, "div", "store-card__actions");
  if (offersDelete(card, tab)) {
    const remove = el(doc, "button", "store-card__action store-card__action--delete", t("store.delete"));
    remove.type = "button";
    remove.dataset.storeAction = "delete";
    remove.disabled = !!download;
    actions.append(remove);
  }
  const button = mainButton(card, state, download, t);
  const main = el(doc, "button", "store-card__action", button.label);
  main.type = "button";
  main.dataset.storeAction = "main";
  main.disabled = button.disabled;
  if (button.active) main.dataset.active = "true";
  actions.append(main);
  footer.append(actions);
  body.append(footer);

  root.append(preview(doc, card, modifier), body);
  return root;
}
