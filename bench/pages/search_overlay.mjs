// Time per keystroke of the panel's search overlay over 20,000 desktop
// items, measured in Chromium from the input event to the end of the work
// it causes (style and layout included, and the rows drawn in the frames
// after it as they scroll into view), against fzf --filter --exact over
// the same names and the same query strings.
// Usage: node bench/pages/search_overlay.mjs   (needs frontend/dist, chromium, fzf)
import { spawnSync } from "node:child_process";
import { pageSuite, hook, settle, uiState } from "../../frontend/tests/pages/support/harness.mjs";

const COUNT = 20_000;
const QUERIES = ["report", "季度", "photo 2024", "zip", "会议纪要", "invoice"];
const BUDGET_MS = 8;

const LATIN = ["report", "invoice", "photo", "plan", "notes", "budget", "draft", "summary", "backup", "design", "quarterly",
  "archive", "contract", "slides", "meeting", "holiday", "scan", "receipt", "project", "letter"];
const CJK = ["季度", "会议纪要", "报告", "发票", "照片", "计划", "笔记", "预算", "草稿", "总结", "备份", "设计", "合同", "幻灯片",
  "项目", "信件", "截图", "收据", "北京", "上海"];
const KINDS = [
  ["document", [".docx", ".xlsx", ".pptx", ".pdf", ".txt", ".md"]], ["image", [".png", ".jpg", ".gif"]],
  ["archive", [".zip", ".7z", ".tar"]], ["folder", [""]], ["other", [".bin", ".iso", ".dat"]], ["application", [".lnk"]],
];

function generate() {
  const now = Math.floor(Date.now() / 1000);
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = (list) => list[Math.floor(random() * list.length)];
  return Array.from({ length: COUNT }, (_, i) => {
    const [category, exts] = KINDS[i % KINDS.length];
    const ext = pick(exts);
    const stem = random() < 0.5 ? `${pick(LATIN)} ${pick(CJK)} ${2022 + (i % 3)}` : `${pick(CJK)}${pick(LATIN)} ${i}`;
    const name = `${stem}${ext}`;
    const path = `/home/user/Desktop/${category}/${name}`;
    return { id: path, name, path, pathURI: `file://${encodeURI(path)}`, source: "user", kind: "file", category,
      extension: ext, isDirectory: category === "folder", modifiedUnix: now - Math.floor(random() * 3 * 365 * 86400), iconDataURI: "" };
  });
}

/** Every keystroke of typing each query and erasing it again. */
function keystrokes() {
  const steps = [];
  for (const q of QUERIES) {
    const chars = Array.from(q);
    for (let i = 1; i <= chars.length; i += 1) steps.push(chars.slice(0, i).join(""));
    for (let i = chars.length - 1; i >= 0; i -= 1) steps.push(chars.slice(0, i).join(""));
  }
  return steps;
}

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  return { median: at(0.5), p95: at(0.95) };
}

async function measurePage(items, steps) {
  const suite = await pageSuite();
  try {
    const { page } = await suite.open({
      viewport: { width: 1400, height: 820 },
      results: { GetLaunchMode: { value: "panel" }, GetSystemLocale: { value: "en-US" } },
    });
    const state = uiState("panel", { transitionID: undefined, locale: "en-US" });
    await hook(page, "VellomarApplyState", { ...state, desktop: { ...state.desktop, items } });
    await settle(page);
    await page.click("#itemFilterToggle");
    return await page.evaluate(async (queries) => {
      const input = document.getElementById("itemFilterInput");
      const results = document.getElementById("itemFilterResults");
      const layout = () => {
        void results.getBoundingClientRect().height;
        void document.getElementById("tabContent").getBoundingClientRect().height;
      };
      // Rows drawn later, when a sentinel scrolls into view, are still the
      // keystroke's work: time every observer callback with the layout it
      // causes, and let the frames between keystrokes run them.
      let deferred = 0;
      let deferredCalls = 0;
      const Native = window.IntersectionObserver;
      window.IntersectionObserver = class extends Native {
        constructor(callback, init) {
          super((entries, observer) => {
            const t0 = performance.now();
            callback(entries, observer);
            layout();
            deferred += performance.now() - t0;
            deferredCalls += 1;
          }, init);
        }
      };
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      async function settleFrames() {
        // Until a frame passes in which no observer callback ran (at most 20).
        for (let i = 0; i < 20; i += 1) {
          const before = deferredCalls;
          await frame();
          await frame();
          if (deferredCalls === before) return;
        }
      }
      const times = [];
      // One warm-up pass, then the measured one.
      for (const round of [0, 1]) {
        for (const q of queries) {
          await settleFrames();
          deferred = 0;
          input.value = q;
          const t0 = performance.now();
          input.dispatchEvent(new Event("input", { bubbles: true }));
          layout();
          const direct = performance.now() - t0;
          await settleFrames();
          if (round === 1) times.push(direct + deferred);
        }
      }
      window.IntersectionObserver = Native;
      return times;
    }, steps);
  } finally {
    await suite.close();
  }
}

function measureFzf(items, steps) {
  const input = items.map((i) => i.name).join("\n") + "\n";
  const times = [];
  for (const q of steps) {
    if (q === "") continue;
    const t0 = process.hrtime.bigint();
    const run = spawnSync("fzf", ["--filter", q, "--exact"], { input, stdio: ["pipe", "ignore", "inherit"] });
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (run.error) throw run.error;
  }
  return times;
}

const items = generate();
const steps = keystrokes();
const pageTimes = await measurePage(items, steps);
const fzfTimes = measureFzf(items, steps);
const p = stats(pageTimes);
const f = stats(fzfTimes);
const fmt = (n) => n.toFixed(2);
console.log(`items: ${COUNT}, keystrokes: ${pageTimes.length} (page), ${fzfTimes.length} (fzf)`);
console.log(`page  median ${fmt(p.median)} ms  p95 ${fmt(p.p95)} ms`);
console.log(`fzf   median ${fmt(f.median)} ms  p95 ${fmt(f.p95)} ms`);
console.log(`ratio page/fzf (median) ${fmt(p.median / f.median)}`);
const ok = p.median <= BUDGET_MS && p.median <= f.median;
console.log(ok ? "PASS" : `FAIL: the page's median must be at most ${BUDGET_MS} ms and at most fzf's`);
process.exit(ok ? 0 : 1);
