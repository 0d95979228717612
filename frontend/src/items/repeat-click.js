// The second click of a double-click: one click opens an item, so a click on
// the same card within the desktop's double-click time of the click before
// it opens nothing more.

/**
 * now(): page milliseconds; interval(): the double-click time in
 * milliseconds. Returns isRepeat(key): true for a click on `key` that
 * follows a click on the same key within the interval.
 */
export function createRepeatClickFilter({ now, interval }) {
  let last = null;
  return function isRepeat(key) {
    const at = now();
    const repeat = last !== null && last.key === key && at - last.at < interval();
    last = { key, at };
    return repeat;
  };
}
