// Escaping of outside text (place names, note texts, agenda fields, news
// titles) before it goes into widget markup.

const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Text for element content and for quoted attribute values alike. */
export function escapeHTML(value) {
  return String(value ?? "").replace(/[&<>"']/g, (c) => ENTITIES[c]);
}
