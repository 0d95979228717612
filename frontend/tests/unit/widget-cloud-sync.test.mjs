// The notes merge with the deletion rule, and the cloud sync's requests
// against a recording client.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mergeNotes, normalizeNotes } from "../../src/widgets/notes-rules.js";
import { createCloudSync, normalizeCloudSyncSettings } from "../../src/widgets/cloud-sync.js";

const note = (id, text, updatedAt) => ({ id, text, createdAt: 1, updatedAt });

test("notes merge table, with the deletion carried by updatedAt", () => {
  const local = [note("1", "mine", 100)];
  const cases = [
    // [name, local, remote, remote updatedAt, action, text]
    ["both empty", [], [], 500, "none"],
    ["remote empty, no stamp: local goes up", local, [], undefined, "push"],
    ["remote emptied after the local change: clear", local, [], 200, "clear", ""],
    ["remote emptied before the local change: local goes up", local, [], 50, "push"],
    ["remote emptied at the same moment: local goes up", local, [], 100, "push"],
    ["remote stamp not a number", local, [], NaN, "push"],
    ["no local notes: remote text saved", [], [note("a", "one", 5), note("b", "two", 6)], undefined, "save", "one\ntwo"],
    ["remote newer: saved", local, [note("a", "theirs", 101)], undefined, "save", "theirs"],
    ["local newer: goes up", local, [note("a", "theirs", 99)], undefined, "push"],
    ["equal times: local wins", local, [note("a", "theirs", 100)], undefined, "push"],
  ];
  for (const [name, mine, theirs, stamp, action, text] of cases) {
    const verdict = mergeNotes(mine, theirs, stamp);
    assert.equal(verdict.action, action, name);
    if (text !== undefined) assert.equal(verdict.text, text, `${name}: text`);
  }
});

test("pulled notes are normalised as local ones and capped", () => {
  const notes = normalizeNotes([
    { id: 7, text: "  hi  ", createdAt: "3", updatedAt: "x" }, { id: "", text: "no id" }, { id: "2", text: "   " },
    null, { id: "3", text: 5 },
  ]);
  assert.deepEqual(notes, [{ id: "7", text: "hi", createdAt: 3, updatedAt: 0 }]);
  assert.equal(normalizeNotes(Array.from({ length: 900 }, (_, i) => ({ id: i, text: "t" }))).length, 500);
  assert.deepEqual(normalizeNotes({ notes: [] }), []);
});

test("the switches record has exactly the two sync ids", () => {
  assert.deepEqual(normalizeCloudSyncSettings({ "vellomar.plugin.notes": true, "vellomar.plugin.weather": true, x: 1 }),
    { "vellomar.plugin.notes": true, "vellomar.plugin.agenda": false });
  assert.deepEqual(normalizeCloudSyncSettings("garbage"), { "vellomar.plugin.notes": false, "vellomar.plugin.agenda": false });
});

/** A cloud sync over memory storage, a recording client and local notes and agenda. */
function rig({ answers = {}, notes = [], agenda = [], signedIn = true, switches, store = new Map() } = {}) {
  if (switches) store.set("vellomar.pluginCloudSync.v1", JSON.stringify(switches));
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v), removeItem: (k) => store.delete(k) };
  const requests = [];
  const client = {
    async backendRequest(path, options = {}) {
      const key = `${options.method} ${path}`;
      requests.push({ key, body: options.body });
      const answer = answers[key];
      if (answer instanceof Error) throw answer;
      return typeof answer === "function" ? answer(options.body) : answer ?? null;
    },
  };
  const warnings = [];
  const logger = { warn: (...a) => warnings.push(a.join(" ")), error: (...a) => warnings.push(a.join(" ")) };
  const saves = [];
  const agendaState = { items: agenda };
  const uiContext = {
    currentUser: signedIn ? { email: "a@b.c" } : null,
    authSession: signedIn ? { accessToken: "tok" } : null,
    sidebarNotes: notes,
    ensureSidebarNotesLoaded: async () => {},
    loadSidebarNotes: async () => uiContext.sidebarNotes,
    async saveSidebarNoteText(text, options) {
      saves.push({ text, options, applying: sync.isApplying() });
      uiContext.sidebarNotes = text ? [note("n", text, Date.now())] : [];
    },
  };
  const rendered = [];
  const sync = createCloudSync({
    t: (key) => key, logger, uiContext, client, storage, host: { renderCard: (id) => rendered.push(id) },
    agenda: { items: () => agendaState.items, save: async (items) => { agendaState.items = items; } },
  });
  return { sync, requests, warnings, saves, uiContext, agendaState, store, rendered };
}

const NOTES = "vellomar.plugin.notes";
const AGENDA = "vellomar.plugin.agenda";
const on = { [NOTES]: true, [AGENDA]: true };

test("cloud sync: refresh takes the switches from the service and pulls each enabled widget", async () => {
  const r = rig({
    notes: [note("1", "local", 100)],
    answers: {
      "GET /me/plugin-sync/settings": { settings: [{ pluginId: NOTES, enabled: true }, { pluginId: "vellomar.plugin.weather", enabled: true }] },
      "GET /me/plugin-sync/data/vellomar.plugin.notes": { snapshot: { data: { notes: [note("r", "remote", 200)], updatedAt: 200 } } },
    },
  });
  await r.sync.refreshPluginCloudSyncFromBackend();
  assert.deepEqual(r.sync.settings(), { [NOTES]: true, [AGENDA]: false });
  assert.deepEqual(JSON.parse(r.store.get("vellomar.pluginCloudSync.v1")), { [NOTES]: true, [AGENDA]: false });
  assert.deepEqual(r.requests.map((q) => q.key), ["GET /me/plugin-sync/settings", "GET /me/plugin-sync/data/vellomar.plugin.notes"]);
  assert.deepEqual(r.saves.map((s) => [s.text, s.options.skipCloudPush, s.applying]), [["remote", true, true]]);
  assert.deepEqual(r.rendered, [NOTES]);
});

test("cloud sync: a pull that fails warns and the next widget is still pulled", async () => {
  const r = rig({
    answers: {
      "GET /me/plugin-sync/settings": { settings: [{ pluginId: NOTES, enabled: true }, { pluginId: AGENDA, enabled: true }] },
      "GET /me/plugin-sync/data/vellomar.plugin.notes": new Error("boom"),
      "GET /me/plugin-sync/data/vellomar.plugin.agenda": { snapshot: { data: { items: [{ id: "x", startAt: "2025-01-01T00:00:00Z", updatedAt: 1 }] } } },
    },
  });
  await r.sync.refreshPluginCloudSyncFromBackend();
  assert.ok(r.warnings.some((w) => w.startsWith("plugin cloud sync pull failed")));
  assert.deepEqual(r.agendaState.items.map((i) => i.id), ["x"]);
});

test("cloud sync: a deletion on another device clears here and is not pushed back; an older empty list is answered with ours", async () => {
  const clearing = rig({ notes: [note("1", "stale", 100)], switches: on });
  await clearing.sync.applyPluginCloudSyncData(NOTES, { notes: [], updatedAt: 500 });
  assert.deepEqual(clearing.saves.map((s) => s.text), [""]);
  assert.deepEqual(clearing.requests, [], "nothing goes up");
  // The next local push carries the deletion's time, not a fresh one.
  assert.deepEqual(clearing.sync.pluginCloudSyncSnapshot(NOTES), { notes: [], updatedAt: 500 });

  const older = rig({ notes: [note("1", "newer here", 900)], switches: on });
  await older.sync.applyPluginCloudSyncData(NOTES, { notes: [], updatedAt: 500 });
  assert.deepEqual(older.saves, []);
  assert.deepEqual(older.requests.map((q) => q.key), ["PUT /me/plugin-sync/data/vellomar.plugin.notes"]);
  assert.equal(older.requests[0].body.data.notes[0].text, "newer here");
});

test("cloud sync: clearing the notes pushes an empty list stamped with the change", async () => {
  const r = rig({ notes: [note("1", "x", 100)], switches: on });
  r.uiContext.sidebarNotes = [];
  const before = Date.now();
  await r.sync.notesChanged([], { allowEmpty: true });
  assert.equal(r.requests.length, 1);
  const { data } = r.requests[0].body;
  assert.deepEqual(data.notes, []);
  assert.ok(data.updatedAt >= before && data.updatedAt <= Date.now());
  // Without allowEmpty an empty list is read again and, still empty, not pushed.
  const quiet = rig({ switches: on });
  assert.equal(await quiet.sync.pushPluginCloudSyncData(NOTES), false);
  assert.deepEqual(quiet.requests, []);
  // An empty list pushed without a known local change claims no deletion.
  await quiet.sync.pushPluginCloudSyncData(NOTES, { allowEmpty: true });
  assert.deepEqual(quiet.requests[0].body.data, { notes: [], updatedAt: 0 });
});

test("cloud sync: an agenda pull merges and pushes back when this side had newer entries", async () => {
  const start = "2025-03-10T01:00:00.000Z";
  const r = rig({
    switches: on,
    agenda: [{ id: "a", title: "edited offline", startAt: start, updatedAt: 300 }, { id: "b", title: "only here", startAt: start, updatedAt: 10 }],
  });
  await r.sync.applyPluginCloudSyncData(AGENDA, { items: [{ id: "a", title: "old", startAt: start, updatedAt: 200 }, { id: "c", title: "theirs", startAt: start, updatedAt: 5 }] });
  assert.deepEqual(r.agendaState.items.map((i) => `${i.id}:${i.title}`), ["a:edited offline", "c:theirs", "b:only here"]);
  assert.deepEqual(r.requests.map((q) => q.key), ["PUT /me/plugin-sync/data/vellomar.plugin.agenda"]);
  assert.equal(r.requests[0].body.data.items.length, 3);

  const same = rig({ switches: on, agenda: [{ id: "a", startAt: start, updatedAt: 1 }] });
  await same.sync.applyPluginCloudSyncData(AGENDA, { items: [{ id: "a", startAt: start, updatedAt: 2 }] });
  assert.deepEqual(same.requests, [], "remote newer: adopted, nothing pushed");
});

test("cloud sync: switching needs a session; off without one only stores the switch", async () => {
  const out = rig({ signedIn: false, switches: on });
  await assert.rejects(out.sync.setPluginCloudSyncEnabled(NOTES, true), { message: "plugins.cloudSyncSignIn" });
  assert.deepEqual(out.sync.pluginCloudSyncAccess(NOTES), { allowed: false, reason: "plugins.cloudSyncSignIn" });
  assert.deepEqual(out.sync.pluginCloudSyncAccess("vellomar.plugin.weather"), { allowed: false, reason: "" });
  assert.equal(out.sync.isPluginCloudSyncEnabled(NOTES), false, "a stored switch counts only with access");
  assert.equal(await out.sync.setPluginCloudSyncEnabled(NOTES, false), false);
  assert.deepEqual(out.requests, []);
  assert.equal(out.sync.settings()[NOTES], false);

  const r = rig({ notes: [note("1", "x", 1)], answers: { "PATCH /me/plugin-sync/settings/vellomar.plugin.notes": { setting: { enabled: true } } } });
  assert.equal(await r.sync.setPluginCloudSyncEnabled(NOTES, true), true);
  assert.deepEqual(r.requests.map((q) => [q.key, q.body]), [
    ["PATCH /me/plugin-sync/settings/vellomar.plugin.notes", { enabled: true }],
    ["PUT /me/plugin-sync/data/vellomar.plugin.notes", r.requests[1].body],
  ]);
  assert.equal(r.requests[1].body.data.notes[0].text, "x");
});

test("cloud sync: a switch-off by a removal holds until the service confirms it, across starts and sign-ins", async () => {
  const PATCH = "PATCH /me/plugin-sync/settings/vellomar.plugin.notes";
  const SETTINGS = "GET /me/plugin-sync/settings";
  const PULL = "GET /me/plugin-sync/data/vellomar.plugin.notes";
  const serviceOn = { settings: [{ pluginId: NOTES, enabled: true }, { pluginId: AGENDA, enabled: true }] };
  const cases = [
    // [what, signed in at the removal, the switch-off's answer]
    ["the service missed it", true, new Error("HTTP 503")],
    ["signed out at the removal", false, undefined],
  ];
  for (const [what, signedIn, missed] of cases) {
    const store = new Map();
    const removing = rig({ store, switches: on, signedIn, answers: { [PATCH]: missed } });
    removing.sync.stopPluginCloudSyncForRemoval(NOTES);
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(removing.sync.settings()[NOTES], false, what);

    // The next start: the service still says "enabled" and misses the switch-off again.
    const next = rig({ store, notes: [note("1", "x", 1)], answers: { [SETTINGS]: serviceOn, [PATCH]: new Error("HTTP 503"), [PULL]: null } });
    await next.sync.refreshPluginCloudSyncFromBackend();
    assert.deepEqual(next.sync.settings(), { [NOTES]: false, [AGENDA]: true }, what);
    assert.ok(!next.requests.some((q) => q.key === PULL), `${what}: the removed widget's data is not pulled`);
    assert.deepEqual(next.requests.filter((q) => q.key === PATCH).map((q) => q.body), [{ enabled: false }], what);

    // Once the service takes the switch-off, its own answers count again.
    const confirmed = rig({ store, answers: { [SETTINGS]: serviceOn, [PATCH]: { setting: { enabled: false } }, [PULL]: null } });
    await confirmed.sync.refreshPluginCloudSyncFromBackend();
    assert.equal(confirmed.sync.settings()[NOTES], false, what);
    const later = rig({ store, answers: { [SETTINGS]: serviceOn, [PULL]: null } });
    await later.sync.refreshPluginCloudSyncFromBackend();
    assert.equal(later.sync.settings()[NOTES], true, `${what}: switched on again elsewhere, it is on`);
    assert.ok(!later.requests.some((q) => q.key === PATCH), what);
  }

  // The user switching the widget on again ends the held switch-off.
  const store = new Map();
  const removing = rig({ store, switches: on, answers: { [PATCH]: new Error("HTTP 503") } });
  removing.sync.stopPluginCloudSyncForRemoval(NOTES);
  await new Promise((resolve) => setTimeout(resolve, 0));
  const back = rig({ store, notes: [note("1", "x", 1)], answers: { [PATCH]: { setting: { enabled: true } }, [SETTINGS]: serviceOn, [PULL]: null } });
  assert.equal(await back.sync.setPluginCloudSyncEnabled(NOTES, true), true);
  await back.sync.refreshPluginCloudSyncFromBackend();
  assert.equal(back.sync.settings()[NOTES], true);
  assert.equal(back.requests.filter((q) => q.key === PATCH).length, 1, "no switch-off is sent again");
});
