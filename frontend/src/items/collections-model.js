// File collections of the Custom tab without a document: normalisation,
// the extension rules and membership.
import { itemCategory, TABS, displayName } from "./model.js";

export const MAX_COLLECTIONS = 16;
export const MAX_NAME_LENGTH = 48;

const EXTENSION_PATTERN = /^\.[\p{L}\p{N}][\p{L}\p{N}.+-]*$/u;
const LIST_SEPARATORS = /[\s,，;；、]+/u;

/** One extension in its stored form (".pdf"), or "" when it is not one. */
export function normalizeExtension(value) {
  let text = String(value ?? "").trim().toLowerCase().replace(/^\*+/, "");
  if (text === "") return "";
  if (!text.startsWith(".")) text = "." + text;
  return EXTENSION_PATTERN.test(text) ? text : "";
}

/** A typed list of extensions: split, normalised, repeats dropped keeping the first. */
export function parseExtensionList(value) {
  const list = Array.isArray(value) ? value : String(value ?? "").split(LIST_SEPARATORS);
  const seen = new Set();
  for (const part of list) {
    const ext = normalizeExtension(part);
    if (ext !== "") seen.add(ext);
  }
  return [...seen];
}

function normalizeCollection(value) {
  if (!value || typeof value !== "object" || typeof value.id !== "string" || value.id === "") return null;
  return {
    id: value.id,
    name: String(value.name ?? "").trim(),
    paths: Array.isArray(value.paths) ? value.paths.filter((p) => p != null && String(p) !== "").map(String) : [],
    extensions: parseExtensionList(Array.isArray(value.extensions) ? value.extensions : []),
  };
}

/** {groups, activeGroupId}: entries with an id, the first of repeated ids, at most 16. */
export function normalizeCollections(value) {
  const groups = [];
  const ids = new Set();
  for (const entry of Array.isArray(value?.groups) ? value.groups : []) {
    const group = normalizeCollection(entry);
    if (!group || ids.has(group.id)) continue;
    ids.add(group.id);
    groups.push(group);
    if (groups.length === MAX_COLLECTIONS) break;
  }
  const wanted = typeof value?.activeGroupId === "string" ? value.activeGroupId : "";
  const activeGroupId = ids.has(wanted) ? wanted : (groups[0]?.id ?? "");
  return { groups, activeGroupId };
}

/** An item that may be a member: it has a path and a tab category (never an application). */
export function isEligible(item) {
  const category = itemCategory(item);
  return typeof item?.path === "string" && item.path !== "" && category !== "collection" && TABS.includes(category);
}

/** Whether a rule list takes the item: a non-folder whose lower-cased name ends with a rule. */
export function matchesExtensionRule(item, extensions) {
  if (!extensions.length || item?.isDirectory === true) return false;
  const name = (String(item.path ?? "").split(/[\\/]/).filter(Boolean).pop() || displayName(item)).toLowerCase();
  return extensions.some((ext) => name.endsWith(ext));
}

/** Members in item order, each path once: [{item, automatic}]. */
export function collectionMembers(collection, items) {
  const byHand = new Set(collection.paths);
  const members = [];
  const seen = new Set();
  for (const item of items) {
    if (!isEligible(item) || seen.has(item.path)) continue;
    const hand = byHand.has(item.path);
    if (!hand && !matchesExtensionRule(item, collection.extensions)) continue;
    seen.add(item.path);
    members.push({ item, automatic: !hand });
  }
  return members;
}
