// File collections without a document: extensions, normalisation, members.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  normalizeExtension, parseExtensionList, normalizeCollections, collectionMembers, MAX_COLLECTIONS,
} from "../../src/items/collections-model.js";

test("extension rules: parsing and normalising", () => {
  assert.deepEqual(parseExtensionList(".PDF, *.docx；md"), [".pdf", ".docx", ".md"]);
  assert.deepEqual(parseExtensionList("pdf pdf .PDF、txt;tar.gz，c++"), [".pdf", ".txt", ".tar.gz", ".c++"]);
  for (const bad of ["*.", "..", "", "   ", ".-x", ".a b", "./x"]) assert.equal(normalizeExtension(bad), "", bad);
  assert.equal(normalizeExtension("**文档"), ".文档");
});

test("collections: ids, repeats, the limit of 16 and the active one", () => {
  const groups = Array.from({ length: 20 }, (_, i) => ({ id: `c-${i}`, name: ` n${i} `, paths: ["/a", ""], extensions: ["PDF", "*."] }));
  const normal = normalizeCollections({ groups: [{ id: "" }, { name: "no id" }, ...groups, { id: "c-0" }], activeGroupId: "c-18" });
  assert.equal(normal.groups.length, MAX_COLLECTIONS);
  assert.equal(normal.activeGroupId, "c-0", "an active id that was dropped falls back to the first");
  assert.deepEqual(normal.groups[0], { id: "c-0", name: "n0", paths: ["/a"], extensions: [".pdf"] });
  const repeated = normalizeCollections({ groups: [{ id: "x", name: "first" }, { id: "x", name: "second" }], activeGroupId: "x" });
  assert.deepEqual(repeated.groups.map((g) => g.name), ["first"]);
  assert.deepEqual(normalizeCollections("garbage"), { groups: [], activeGroupId: "" });
});

test("members: by hand and by rule, in item order, never applications or folders by rule", () => {
  const items = [
    { path: "/d/app.lnk", name: "app", category: "application", extension: ".lnk" },
    { path: "/d/b.pdf", name: "b", category: "document", extension: ".pdf" },
    { path: "/d/bundle.tar.gz", name: "bundle.tar.gz", category: "archive", extension: ".gz" },
    { path: "/d/folder.pdf", name: "folder.pdf", category: "folder", isDirectory: true, extension: ".pdf" },
    { path: "/d/a.txt", name: "a", category: "document", extension: ".txt" },
    { path: "/d/b.pdf", name: "b", category: "document", extension: ".pdf" },
  ];
  const collection = { paths: ["/d/a.txt", "/d/app.lnk", "/d/b.pdf"], extensions: [".pdf", ".lnk", ".tar.gz"] };
  assert.deepEqual(collectionMembers(collection, items).map((m) => [m.item.path, m.automatic]), [
    ["/d/b.pdf", false], ["/d/bundle.tar.gz", true], ["/d/a.txt", false],
  ]);
  assert.deepEqual(collectionMembers({ paths: [], extensions: [] }, items), []);
});
