// The desktop's item list as the page was last sent it. The native side
// sends the list only when it changed: a state without one carries the
// revision ("itemsRevision") of the list the page already has, which is
// put back here, so every module sees whole states.

/** Options: none. */
export function createKnownItems() {
  let known = null; // { revision, items }

  /**
   * The state with its item list: as given (a list it carries is kept), or
   * with the kept list put back; null when it refers to a list the page was
   * never given (one sent before the page listened), so the caller fetches
   * the whole state.
   */
  function complete(state) {
    const desktop = state?.desktop;
    if (!desktop || typeof desktop !== "object") return state;
    const revision = desktop.itemsRevision;
    if ("items" in desktop) {
      if (Array.isArray(desktop.items) && Number.isInteger(revision)) known = { revision, items: desktop.items };
      return state;
    }
    if (!Number.isInteger(revision)) return state;
    if (known?.revision !== revision) return null;
    return { ...state, desktop: { ...desktop, items: known.items } };
  }

  /**
   * Whether a state carries a list older than the one the page has: a
   * state fetched before a newer push came in (revisions only grow).
   */
  function isOlder(state) {
    const revision = state?.desktop?.itemsRevision;
    return Array.isArray(state?.desktop?.items) && Number.isInteger(revision) && known !== null && revision < known.revision;
  }

  return { complete, isOlder };
}
