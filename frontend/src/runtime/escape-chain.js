// Escape: the first open surface closes, from the top-most floating menus
// down to returning the panel to the orb.

/**
 * surfaces: floating {contextMenu, allAppsPanel, appFolderDialog; optional
 * pointerDrag: a drag of the launcher's cards, which Escape cancels first}, store,
 * account, search (each with isOpen/close, the account with
 * isMenuOpen/closeMenu), modalOpen(), viewMode(), pinned(), returnToOrb();
 * optional: account.isAuthDialogOpen/dismissAuthDialog (the sign-in
 * dialog, which may sit over the store and takes Escape first),
 * floating.collectionDialog (a dialog of the collections view, next), search.ownsEscape(event) (a field that
 * handles its own Escape) and search.closeByEscape (what Escape from elsewhere in the overlay does: it may
 * clear the field and leave the overlay open).
 * Returns the name of the step taken, or "" for none.
 */
export function handleEscape(event, s) {
  const take = (name, close) => {
    event.preventDefault();
    close();
    return name;
  };
  if (s.floating.pointerDrag?.isOpen()) {
    event.stopPropagation();
    return take("pointerDrag", s.floating.pointerDrag.close);
  }
  if (s.account.isAuthDialogOpen?.()) {
    event.stopPropagation();
    return take("authDialog", s.account.dismissAuthDialog);
  }
  if (s.floating.collectionDialog?.isOpen()) {
    event.stopPropagation();
    return take("collectionDialog", s.floating.collectionDialog.close);
  }
  if (s.search.ownsEscape?.(event)) return "";
  if (s.floating.contextMenu.isOpen()) return take("contextMenu", s.floating.contextMenu.close);
  if (s.store.isOpen()) return take("store", s.store.close);
  if (s.account.isMenuOpen()) return take("accountMenu", s.account.closeMenu);
  if (s.floating.allAppsPanel.isOpen()) return take("allApps", s.floating.allAppsPanel.close);
  if (s.floating.appFolderDialog.isOpen()) return take("appFolderDialog", s.floating.appFolderDialog.close);
  if (s.viewMode() !== "panel") return "";
  // The dialog handles its own keys; its default is left alone.
  if (s.modalOpen()) return "";
  if (s.search.isOpen()) return take("search", s.search.closeByEscape ?? s.search.close);
  if (s.pinned()) return "";
  return take("returnToOrb", s.returnToOrb);
}
