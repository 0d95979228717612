// The desktop's own places among the desktop items (the shell's built-in
// icons, "::{class id}", such as the Trash) are the program's to name: the
// page names them in its own language, which may differ from the session's
// the native side read their names in.

const PLACE_KEYS = Object.freeze({
  "{645ff040-5081-101b-9f08-00aa002f954e}": "place.trash",
  "{20d04fe0-3aea-1069-a2d8-08002b30309d}": "place.computer",
  "{5399e694-6ce5-4d6c-8fce-1d8870fdcba0}": "place.settings",
  "{f02c1a0d-be21-4350-88b0-7367fc96ef3c}": "place.network",
  "{59031a47-3f72-44a7-89c5-5595fe6b30ee}": "place.home",
});

/** The catalogue key of a place's name, or "" for any other path. */
export function placeNameKey(path) {
  const match = /^::(\{[0-9a-fA-F-]+\})$/.exec(String(path ?? "").trim());
  return match ? PLACE_KEYS[match[1].toLowerCase()] ?? "" : "";
}

/** The state with its places named by t; the same state when it lists none. */
export function withPlaceNames(state, t) {
  const items = state?.desktop?.items;
  if (!Array.isArray(items) || !items.some((item) => placeNameKey(item?.path))) return state;
  const named = items.map((item) => {
    const key = placeNameKey(item?.path);
    return key ? { ...item, name: t(key) } : item;
  });
  return { ...state, desktop: { ...state.desktop, items: named } };
}
