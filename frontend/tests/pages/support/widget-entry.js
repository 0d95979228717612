// The page script of the widget-data page tests: the real panel page with
// the widget data, the sidebar-host double and the fixture widgets, and a
// recording web-service client (window.__fakeClient).
import { createPanelPage } from "../../../src/runtime/panel-page.js";
import { createWidgetData } from "../../../src/widgets/widget-data.js";
import { createTestSidebarHost } from "./widget-host.js";
import { registerFixtureWidgets } from "../../fixtures/widgets/index.js";

/**
 * Answers by "METHOD path": { value } or { status, message } (a failure) or
 * { hold: true } (settled later with release). Unlisted requests answer null.
 */
function createRecordingClient() {
  const answers = {};
  const requests = [];
  const held = [];
  function backendRequest(path, options = {}) {
    const key = `${options.method ?? "GET"} ${path}`;
    requests.push({ key, body: options.body === undefined ? undefined : JSON.parse(JSON.stringify(options.body)) });
    const answer = answers[key];
    if (answer?.hold) return new Promise((resolve, reject) => held.push({ key, resolve, reject }));
    if (answer?.status) {
      const error = new Error(answer.message ?? `request failed with status ${answer.status}`);
      error.status = answer.status;
      return Promise.reject(error);
    }
    return Promise.resolve(answer ? JSON.parse(JSON.stringify(answer.value)) : null);
  }
  return { backendRequest, answers, requests, held };
}

window.__fakeClient = createRecordingClient();
let host = null;
const page = createPanelPage({
  win: window, doc: document,
  modules: {
    sidebarHost: (options) => (host = createTestSidebarHost(options)),
    widgetData: (options) => createWidgetData({
      ...options, client: window.__fakeClient, locale: () => options.i18n.getActiveLocale(),
    }).install(),
  },
});
Object.defineProperty(window, "__vellomarPage", { value: page });
Object.defineProperty(window, "__testHost", { get: () => host });
page.boot();
registerFixtureWidgets(page.uiContext);
