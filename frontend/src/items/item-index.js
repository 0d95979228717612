// What the items views know about the item list before a query is typed:
// per item its display name, category, search text, time, first-letter key
// and type rank; per category and sort state its order; per item and mode
// its group key. All of it is rebuilt only when the list, the locale or the
// local date changes, so a keystroke filters and counts and never sorts.
import {
  displayName, itemCategory, modifiedTime, nameSortKey, documentTypeGroup, makeComparator, timeGroupOf,
  timeGroupLabel, DOCUMENT_TYPE_GROUPS,
} from "./model.js";

const SOURCE_LABEL_KEYS = {
  public: "source.publicDesktop",
  custom: "source.customPath",
  taskbar_pinned: "source.taskbar",
  start_pinned: "source.startMenu",
};

export function sourceLabelKey(source) {
  return SOURCE_LABEL_KEYS[source] ?? "source.userDesktop";
}

export function categoryLabelKey(category) {
  if (category === "application") return "tab.application";
  return ["folder", "document", "archive", "image", "other", "collection"].includes(category)
    ? `tab.${category}` : "tab.other";
}

/** The query as the views use it: trimmed and lower-cased. */
export function normalizeQuery(value) {
  return String(value ?? "").trim().toLowerCase();
}

function listSignature(items) {
  let text = String(items.length);
  for (const item of items) {
    text += `\u0000${item?.path}\u0001${item?.name}\u0001${item?.source}\u0001${item?.category}\u0001${item?.modifiedUnix}`;
  }
  return text;
}

const dateKey = (p) => `${p.y}-${p.m}-${p.d}`;

/**
 * Options: t, getLocale (page language), collators {pinyin, path}
 * (re-made by the caller on a locale change), calendar.
 */
export function createItemIndex({ t, getLocale, collators, calendar }) {
  let signature = null;
  let locale = null;
  let today = null;
  let records = [];
  let byPath = new Map();
  let byItem = new WeakMap();
  let orders = new Map();
  const groupLabels = new Map();

  function describe(item, position) {
    const name = displayName(item);
    const category = itemCategory(item);
    const path = typeof item?.path === "string" ? item.path : "";
    const search = [name, path, t(sourceLabelKey(item?.source)), t(categoryLabelKey(category))]
      .join(" ").trim().toLowerCase();
    return {
      item, position, name, path, category, search,
      time: modifiedTime(item),
      key: nameSortKey(name, collators().pinyin),
      typeRank: documentTypeGroup(item).rank,
      typeKey: documentTypeGroup(item).key,
      timeGroup: null,
    };
  }

  /** Brings the index up to date with the list; true when anything was rebuilt. */
  let lastList = null;
  let generation = 0;

  function update(items) {
    const list = Array.isArray(items) ? items : [];
    const nowLocale = getLocale();
    const nowDay = calendar.today();
    // The same list object as last time (a keystroke) needs no signature.
    if (list === lastList && nowLocale === locale && today && dateKey(today) === dateKey(nowDay)) return false;
    lastList = list;
    const sig = listSignature(list);
    const sameDay = today && dateKey(today) === dateKey(nowDay);
    if (sig === signature && nowLocale === locale && sameDay) {
      // Same list: keep the records but point them at the newest objects.
      list.forEach((item, i) => {
        records[i].item = item;
        if (item && typeof item === "object") byItem.set(item, records[i]);
      });
      return false;
    }
    const labelsChanged = nowLocale !== locale || sig !== signature;
    signature = sig;
    locale = nowLocale;
    today = nowDay;
    if (labelsChanged) {
      records = list.map(describe);
      byPath = new Map(records.map((r) => [r.path, r]));
      byItem = new WeakMap();
      for (const r of records) if (r.item && typeof r.item === "object") byItem.set(r.item, r);
    } else {
      for (const record of records) record.timeGroup = null;
    }
    generation += 1;
    orders = new Map();
    groupCache = new WeakMap();
    matchCache.clear();
    lastMatch = null;
    groupLabels.clear();
    return true;
  }

  // Which records match a query, as flags by position. A record that
  // matches a query contains every part of it, so a longer query only
  // tests the matches of a cached query it contains (typing narrows what
  // the last keystroke found; erasing finds the earlier query cached).
  const MATCH_CACHE_SIZE = 32;
  const matchCache = new Map();

  let lastMatch = null;

  function matchesOf(query) {
    if (lastMatch?.query === query) return lastMatch;
    let found = matchCache.get(query);
    if (found) {
      matchCache.delete(query);
      matchCache.set(query, found);
      lastMatch = found;
      return found;
    }
    let base = null;
    for (const [q, m] of matchCache) {
      if (query.includes(q) && (!base || m.positions.length < base.positions.length)) base = m;
    }
    const flags = new Uint8Array(records.length);
    const positions = [];
    const test = (position) => {
      if (records[position].search.includes(query)) {
        flags[position] = 1;
        positions.push(position);
      }
    };
    if (base) for (const position of base.positions) test(position);
    else for (let position = 0; position < records.length; position += 1) test(position);
    found = { query, flags, positions, lists: new Map() };
    lastMatch = found;
    matchCache.set(query, found);
    if (matchCache.size > MATCH_CACHE_SIZE) matchCache.delete(matchCache.keys().next().value);
    return found;
  }

  /** The records of a category sorted under a state (cached). */
  function sorted(category, state) {
    const cacheKey = `${category}|${state.mode}|${state.direction}`;
    let order = orders.get(cacheKey);
    if (!order) {
      const compare = makeComparator(state, collators());
      order = records.filter((r) => r.category === category).sort(compare);
      orders.set(cacheKey, order);
    }
    return order;
  }

  /**
   * The records of a category under a state that match the query (sorted;
   * kept with the query's matches, so the main area, the counts and the
   * overlay of one keystroke share them).
   */
  function matching(category, state, query) {
    const order = sorted(category, state);
    if (query === "") return order;
    const found = matchesOf(query);
    const cacheKey = `${category}|${state.mode}|${state.direction}`;
    let list = found.lists.get(cacheKey);
    if (!list || list.source !== order) {
      const { flags } = found;
      list = order.filter((r) => flags[r.position] === 1);
      list.source = order;
      found.lists.set(cacheKey, list);
    }
    return list;
  }

  /** A group key of a record under a mode (the day and month groups depend on the category). */
  function groupKey(record, mode, category) {
    if (mode === "name") return `name:${record.key.label}`;
    if (mode === "type") return `type:${record.typeKey}`;
    const imageRule = category === "image";
    if (!record.timeGroup || record.timeGroup.imageRule !== imageRule) {
      record.timeGroup = { ...timeGroupOf(record.time, category, calendar, today), imageRule };
    }
    return record.timeGroup.key;
  }

  function groupLabel(record, mode, category) {
    const key = groupKey(record, mode, category);
    let label = groupLabels.get(key);
    if (label === undefined) {
      if (mode === "name") label = record.key.label;
      else if (mode === "type") label = t(`sort.group.type.${record.typeKey}`);
      else label = timeGroupLabel(record.timeGroup, today, locale, t);
      groupLabels.set(key, label);
    }
    return label;
  }

  // The groups of a list are kept with it (the lists live as long as their query's matches).
  let groupCache = new WeakMap();

  /** Groups [{key, label, records}] of sorted records, in order of first occurrence. */
  function groupsOf(list, mode, category) {
    let kept = groupCache.get(list);
    if (!kept) groupCache.set(list, (kept = new Map()));
    const cacheKey = `${mode}|${category}`;
    let groups = kept.get(cacheKey);
    if (!groups) {
      groups = buildGroups(list, mode, category);
      kept.set(cacheKey, groups);
    }
    return groups;
  }

  function buildGroups(list, mode, category) {
    const groups = [];
    const byKey = new Map();
    for (const record of list) {
      const key = groupKey(record, mode === "custom" ? "time" : mode, category);
      let group = byKey.get(key);
      if (!group) {
        group = { key, label: groupLabel(record, mode === "custom" ? "time" : mode, category), records: [] };
        byKey.set(key, group);
        groups.push(group);
      }
      group.records.push(record);
    }
    return groups;
  }

  /** Whether two non-empty queries match the same records. */
  function sameMatches(a, b) {
    if (a === "" || b === "") return a === b;
    if (a === b) return true;
    const x = matchesOf(a).positions;
    const y = matchesOf(b).positions;
    if (x.length !== y.length) return false;
    // Positions are ascending, and one query containing the other makes one a subset.
    if (a.includes(b) || b.includes(a)) return true;
    for (let i = 0; i < x.length; i += 1) if (x[i] !== y[i]) return false;
    return true;
  }

  return {
    update,
    sameMatches,
    /** Changes whenever the records, their orders or their groups were rebuilt. */
    generation: () => generation,
    sorted,
    matching,
    groupsOf,
    records: () => records,
    recordOf: (path) => byPath.get(path) ?? null,
    /** The record of an item object of the current list (null for another object). */
    recordOfItem: (item) => (item && typeof item === "object" ? byItem.get(item) ?? null : null),
    matches: (record, query) => query === "" || matchesOf(query).flags[record.position] === 1,
    typeGroupCount: DOCUMENT_TYPE_GROUPS.length,
  };
}
