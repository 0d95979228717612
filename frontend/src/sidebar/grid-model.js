// The widget grid's model: card sizes, the older size scheme, free-slot
// search, normalising a stored layout, moving and resizing a card, and the
// pointer arithmetic of a drag (candidate cell, edge auto-scroll). No DOM.

export const GRID_COLUMNS = 4;
export const VISIBLE_ROWS = 4;
export const CURRENT_SIZE_SCHEMA = 2;

const ALIASES = { small: "1x1", wide: "4x1", large: "4x2" };

/** { cols, rows, text } of a size text; anything unreadable is "2x2", columns above 4 are cut to 4. */
export function parsePluginSize(value) {
  const raw = String(value ?? "").trim().toLowerCase();
  const match = /^(\d+)x(\d+)$/.exec(ALIASES[raw] ?? raw);
  const cols = match ? Math.min(GRID_COLUMNS, Number(match[1])) : 0;
  const rows = match ? Number(match[2]) : 0;
  if (cols < 1 || rows < 1) return { cols: 2, rows: 2, text: "2x2" };
  return { cols, rows, text: `${cols}x${rows}` };
}

/** The label shown for a size: the size text itself. */
export function pluginSizeLabel(value) {
  return parsePluginSize(value).text;
}

export function supportedSizesOf(definition) {
  const list = Array.isArray(definition?.supportedSizes) ? definition.supportedSizes.map(pluginSizeLabel) : [];
  return list.length > 0 ? list : ["2x2"];
}

// One lookup per kind: replacing in sequence would turn "1x4" into "4x4".
const SCHEME_1 = {
  notes: { "1x2": "2x2", "1x4": "2x4", "2x4": "4x4" },
  news: { "1x2": "2x2", "1x4": "2x4", "2x4": "4x4" },
  weather: { "1x1": "2x1", "1x2": "2x2" },
  agenda: { "1x2": "2x2", "1x4": "2x4" },
};

/** The size a stored entry takes: translated from scheme 1, kept when supported, else the first supported. */
export function resolveEntrySize(definition, stored, sizeSchema = CURRENT_SIZE_SCHEMA) {
  let size = pluginSizeLabel(stored);
  if (sizeSchema !== CURRENT_SIZE_SCHEMA) size = SCHEME_1[definition?.widgetType]?.[size] ?? size;
  const supported = supportedSizesOf(definition);
  return supported.includes(size) ? size : supported[0];
}

/** The requested cell of an entry ({col, row} floored and clamped), or null. */
export function requestedCell(entry, size) {
  const number = (value) => (typeof value === "number" || (typeof value === "string" && value.trim() !== "")
    ? Number(value) : Number.NaN);
  const col = number(entry?.col ?? entry?.x);
  const row = number(entry?.row ?? entry?.y);
  if (!Number.isFinite(col) || !Number.isFinite(row)) return null;
  return clampCell({ col: Math.floor(col), row: Math.floor(row) }, size);
}

export function clampCell(cell, size) {
  const { cols } = parsePluginSize(size);
  return {
    col: Math.min(Math.max(0, cell.col), GRID_COLUMNS - cols),
    row: Math.max(0, cell.row),
  };
}

/** Occupied cells of the grid. */
export function createOccupancy() {
  const cells = new Set();
  let highestRow = -1;
  const span = (cell, size, fn) => {
    const { cols, rows } = parsePluginSize(size);
    for (let r = cell.row; r < cell.row + rows; r += 1) {
      for (let c = cell.col; c < cell.col + cols; c += 1) if (fn(c, r) === false) return false;
    }
    return true;
  };
  return {
    isFree(cell, size) {
      const { cols } = parsePluginSize(size);
      if (cell.col < 0 || cell.row < 0 || cell.col + cols > GRID_COLUMNS) return false;
      return span(cell, size, (c, r) => !cells.has(`${c},${r}`));
    },
    mark(cell, size) {
      span(cell, size, (c, r) => {
        cells.add(`${c},${r}`);
        highestRow = Math.max(highestRow, r);
      });
    },
    highestRow: () => highestRow,
  };
}

/** The free cell for a card of size near the preferred cell (null: the first free one). */
export function findFreeGridSlot(occupancy, size, preferred = null) {
  const { cols } = parsePluginSize(size);
  const cell = preferred ? clampCell(preferred, size) : { col: 0, row: 0 };
  if (occupancy.isFree(cell, size)) return cell;
  const reach = Math.max(32, cell.row + 32, occupancy.highestRow() + 32);
  if (preferred) {
    for (let d = 1; d <= reach; d += 1) {
      let best = null;
      for (let row = Math.max(0, cell.row - d); row <= cell.row + d; row += 1) {
        for (let col = 0; col <= GRID_COLUMNS - cols; col += 1) {
          const distance = Math.abs(col - cell.col) + Math.abs(row - cell.row);
          if (distance > d || !occupancy.isFree({ col, row }, size)) continue;
          if (!best || distance < best.distance || (distance === best.distance && row < best.row)) {
            best = { col, row, distance };
          }
        }
      }
      if (best) return { col: best.col, row: best.row };
    }
  } else {
    for (let row = 0; row <= reach; row += 1) {
      for (let col = 0; col <= GRID_COLUMNS - cols; col += 1) if (occupancy.isFree({ col, row }, size)) return { col, row };
    }
  }
  return { col: 0, row: 0 };
}

/**
 * Normalises stored entries against the installed definitions (registry
 * order): unknown, uninstalled and repeated ids drop out, sizes resolve,
 * cells are kept when free or moved to the nearest free slot, and every
 * installed widget without an entry is placed at the first free slot.
 */
export function normalizeLayout(entries, installed, sizeSchema = CURRENT_SIZE_SCHEMA) {
  const byId = new Map(installed.map((definition) => [definition.id, definition]));
  const occupancy = createOccupancy();
  const seen = new Set();
  const result = [];
  for (const entry of Array.isArray(entries) ? entries : []) {
    const id = typeof entry?.id === "string" ? entry.id.trim() : "";
    const definition = byId.get(id);
    if (!definition || seen.has(id)) continue;
    seen.add(id);
    const size = resolveEntrySize(definition, entry.size, sizeSchema);
    const wanted = requestedCell(entry, size);
    const cell = wanted && occupancy.isFree(wanted, size) ? wanted : findFreeGridSlot(occupancy, size, wanted);
    occupancy.mark(cell, size);
    result.push({ id, size, col: cell.col, row: cell.row });
  }
  for (const definition of installed) {
    if (seen.has(definition.id)) continue;
    const size = resolveEntrySize(definition, definition.defaultSize);
    const cell = findFreeGridSlot(occupancy, size, null);
    occupancy.mark(cell, size);
    result.push({ id: definition.id, size, col: cell.col, row: cell.row });
  }
  return result;
}

/** "id:size:col:row" of every entry, joined with "|". */
export function layoutKey(layout) {
  return layout.map((e) => `${e.id}:${e.size}:${e.col ?? ""}:${e.row ?? ""}`).join("|");
}

function overlaps(a, b) {
  const sa = parsePluginSize(a.size);
  const sb = parsePluginSize(b.size);
  return a.col < b.col + sb.cols && b.col < a.col + sa.cols && a.row < b.row + sb.rows && b.row < a.row + sa.rows;
}

/** The layout after moving card id to target; cards it covers (or whose cell is taken) go to the nearest free slot. */
export function moveCard(layout, id, target) {
  const moved = layout.find((e) => e.id === id);
  if (!moved || !Number.isFinite(target?.col) || !Number.isFinite(target?.row)) return layout;
  const cell = clampCell({ col: Math.floor(target.col), row: Math.floor(target.row) }, moved.size);
  const placed = { ...moved, ...cell };
  const occupancy = createOccupancy();
  occupancy.mark(cell, moved.size);
  const next = new Map([[id, placed]]);
  const displaced = [];
  for (const entry of layout) {
    if (entry.id === id) continue;
    if (!overlaps(entry, placed) && occupancy.isFree(entry, entry.size)) {
      occupancy.mark(entry, entry.size);
      next.set(entry.id, { ...entry });
    } else {
      displaced.push(entry);
    }
  }
  for (const entry of displaced) {
    const slot = findFreeGridSlot(occupancy, entry.size, { col: entry.col, row: entry.row });
    occupancy.mark(slot, entry.size);
    next.set(entry.id, { ...entry, ...slot });
  }
  return layout.map((e) => next.get(e.id));
}

/** The size after current in the cycle; an unsupported current counts as the first. */
export function nextSupportedSize(definition, current) {
  const supported = supportedSizesOf(definition);
  const index = Math.max(0, supported.indexOf(pluginSizeLabel(current)));
  return supported[(index + 1) % supported.length];
}

/** The given size when supported, else the first supported one. */
export function chosenSize(definition, size) {
  const supported = supportedSizesOf(definition);
  const label = pluginSizeLabel(size);
  return supported.includes(label) ? label : supported[0];
}

// --- drag arithmetic ---------------------------------------------------------

/** Column count from a computed grid-template-columns text (4 when none). */
export function columnCount(template) {
  const text = String(template ?? "").trim();
  if (text === "" || text === "none") return GRID_COLUMNS;
  const parts = text.split(/\s+(?![^(]*\))/).filter(Boolean);
  return parts.length || GRID_COLUMNS;
}

/** Cell width and row height of a grid's metrics {cols, colGap, rowGap, clientWidth, clientHeight}. */
export function cellMetrics(m) {
  return {
    cellWidth: (m.clientWidth - m.colGap * (m.cols - 1)) / m.cols,
    rowHeight: (m.clientHeight - m.rowGap * (VISIBLE_ROWS - 1)) / VISIBLE_ROWS,
  };
}

function axisIndex(distance, size, gap) {
  const x = Math.max(0, distance);
  const step = size + gap;
  if (!(step > 0)) return 0;
  const index = Math.floor(x / step);
  return index + (x - index * step > size + gap / 2 ? 1 : 0);
}

/**
 * The candidate cell for a dragged card whose top left is at (left, top),
 * in the grid's layout pixels like every measure of m (the drag converts
 * the pointer's screen pixels on a scaled panel). m: {cols, colGap, rowGap, clientWidth, clientHeight,
 * scrollTop, rect: {left, top, right, bottom}}; span: {cols, rows}. Null
 * when the card's centre test point lies outside the grid.
 */
export function candidateCell(m, left, top, span) {
  const { cellWidth, rowHeight } = cellMetrics(m);
  const px = left + (cellWidth * span.cols) / 2;
  const py = top + (rowHeight * span.rows) / 2;
  const r = m.rect;
  if (px < r.left || px > r.right || py < r.top || py > r.bottom) return null;
  const col = axisIndex(left - r.left, cellWidth, m.colGap);
  const row = axisIndex(top - r.top + (m.scrollTop || 0), rowHeight, m.rowGap);
  return { col: Math.max(0, Math.min(col, m.cols - span.cols)), row: Math.max(0, row) };
}

/** Auto-scroll speed in px per frame for a pointer at y over a grid spanning top..bottom (0: none). */
export function autoScrollSpeed(y, top, bottom) {
  const height = bottom - top;
  if (!(height > 0)) return 0;
  const band = Math.min(96, Math.max(48, height * 0.18));
  const speed = (depth) => Math.max(6, Math.round((depth / band) * 20));
  if (y < top + band) return -speed(top + band - Math.max(top, y));
  if (y > bottom - band) return speed(Math.min(bottom, y) - (bottom - band));
  return 0;
}
