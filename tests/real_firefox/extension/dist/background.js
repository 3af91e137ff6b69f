// Test material for vesk-browser's end-to-end test, not a product: connects to the native host,
// says hello, keeps its session live with heartbeat events and answers a few page commands.
"use strict";

const HOST_NAME = "dev.vesk.browser_host";
const HEARTBEAT_MS = 2000;
const LOAD_TIMEOUT_MS = 30000;

class CommandError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// One id per Firefox profile, kept in the extension's storage.
async function profileId() {
  const stored = await browser.storage.local.get("profileId");
  if (stored.profileId) return stored.profileId;
  const id = crypto.randomUUID();
  await browser.storage.local.set({ profileId: id });
  return id;
}

async function activeTab() {
  const [tab] = await browser.tabs.query({ active: true, lastFocusedWindow: true });
  if (!tab) throw new CommandError("no_active_tab", "no active tab");
  return tab;
}

// Resolves once the tab has finished loading after `start` runs.
function loaded(tabId, start) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      browser.tabs.onUpdated.removeListener(listener);
      reject(new CommandError("timeout", "page did not finish loading"));
    }, LOAD_TIMEOUT_MS);
    function listener(id, change) {
      if (id !== tabId || change.status !== "complete") return;
      clearTimeout(timer);
      browser.tabs.onUpdated.removeListener(listener);
      resolve();
    }
    browser.tabs.onUpdated.addListener(listener);
    start().catch((error) => {
      clearTimeout(timer);
      browser.tabs.onUpdated.removeListener(listener);
      reject(error);
    });
  });
}

// The tab once its page has loaded: a start page may still be loading when the host connects,
// and until then its title is its address.
async function settled(tab) {
  if (tab.status === "complete") return tab;
  let settle;
  const done = new Promise((resolve) => { settle = resolve; });
  function listener(id, change) {
    if (id === tab.id && change.status === "complete") settle();
  }
  browser.tabs.onUpdated.addListener(listener);
  const timer = setTimeout(settle, LOAD_TIMEOUT_MS);
  try {
    // It may have finished between the query and the listener.
    if ((await browser.tabs.get(tab.id)).status !== "complete") await done;
  } finally {
    clearTimeout(timer);
    browser.tabs.onUpdated.removeListener(listener);
  }
  return browser.tabs.get(tab.id);
}

async function closeBrowser() {
  for (const window of await browser.windows.getAll()) await browser.windows.remove(window.id);
}

// The result of one command's words, and what to do once it is answered.
async function run(args) {
  const [command, ...rest] = args;
  if (command === "get" && (rest[0] === "title" || rest[0] === "url")) {
    const tab = await settled(await activeTab());
    return { result: { text: rest[0] === "title" ? tab.title : tab.url } };
  }
  if (command === "open" || command === "goto" || command === "navigate") {
    const url = rest.find((word) => !word.startsWith("--"));
    if (!url) throw new CommandError("invalid_args", `${command} requires <url>`);
    const tab = await activeTab();
    await loaded(tab.id, () => browser.tabs.update(tab.id, { url }));
    return { result: { text: url } };
  }
  if (command === "close" || command === "quit" || command === "exit") {
    return { result: { text: "closing" }, after: closeBrowser };
  }
  throw new CommandError("unsupported_command", `${command} is not answered by the test extension`);
}

function connect() {
  const port = browser.runtime.connectNative(HOST_NAME);
  const heartbeat = setInterval(() => port.postMessage({ type: "event", name: "heartbeat" }), HEARTBEAT_MS);

  port.onMessage.addListener(async (message) => {
    if (message.type !== "request") return;
    let reply;
    let after = null;
    try {
      const done = await run(message.params && Array.isArray(message.params.args) ? message.params.args : []);
      reply = { type: "response", id: message.id, ok: true, result: done.result };
      after = done.after || null;
    } catch (error) {
      reply = {
        type: "response",
        id: message.id,
        ok: false,
        error: { code: error.code || "command_failed", message: String(error.message || error) },
      };
    }
    port.postMessage(reply);
    if (after) setTimeout(after, 100);
  });

  port.onDisconnect.addListener(() => {
    clearInterval(heartbeat);
    console.error("vesk-browser test extension: native host gone", browser.runtime.lastError);
    setTimeout(connect, 1000);
  });

  profileId().then((id) =>
    port.postMessage({
      type: "hello",
      profile_id: id,
      extension_id: browser.runtime.id,
      extension_version: browser.runtime.getManifest().version,
    }),
  );
}

connect();
