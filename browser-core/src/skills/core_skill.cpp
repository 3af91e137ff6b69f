/*
 * Holds the full text of the built-in agent skill as one compiled-in constant. The skills module
 * serves this text as the only skill when no skills directory is set. It is Markdown with a
 * front-matter header. That header declares the same name and description as the constants in the
 * matching header. `list_skills` reports those constants without reading this text, while `skills
 * cat core` prints the text itself. The two must therefore stay in step, and a test checks this by
 * parsing the text back through `parse_skill_file`.
 */
#include "skills/core_skill.h"

namespace vesk::skills {

// The first line after the opening delimiter must be exactly three hyphens, because
// `parse_skill_file` rejects any other first line. Every line up to the closing hyphens needs a
// colon, and a blank line there makes the whole document fail to parse. The raw literal needs no
// escaping for quotes, backticks or backslashes, but the text must never contain the closing
// sequence `)md"`. `builtin_skill` passes the text through `normalize_newlines`, so any carriage
// returns left in the literal reach callers as line feeds.
const std::string_view kCoreSkillDocument = R"md(---
name: core
description: Core vesk-browser workflow for safe Firefox automation.
---

# vesk-browser core workflow

Use `vesk-browser` whenever the user asks you to inspect or control their Firefox browser:
opening pages, reading what a page shows, clicking, filling forms, taking screenshots, managing
tabs, or saving and restoring a site's login state. It drives the user's own Firefox through a
local WebExtension and prints results as text, or as JSON with `--json`.

Learn the commands from the tool itself: `vesk-browser --help`, `vesk-browser <command> --help`
(or `vesk-browser help <topic>`) and `vesk-browser skills cat core`. Do not read the installed
source code or program files to find out how a command works.

## Quick start

```powershell
vesk-browser open https://example.com/login
vesk-browser snapshot -i
vesk-browser fill '@e2' "user@example.com"
vesk-browser wait '@e5'
vesk-browser click '@e5'
vesk-browser snapshot -i
```

- Inspect before every page action: run `snapshot -i` (or `find`) and act on what it shows.
- Use refs such as `@e5` only from the latest snapshot or find output; older refs may point at
  elements that are gone.
- In PowerShell, quote refs (`'@e5'`) so that `@` is not read as PowerShell syntax.

## Core loop

1. Open or select the page: `open <url>`, `tab select <tab>` or `tab list` to see what is open.
2. Inspect it with `snapshot -i`.
3. Act with refs from that snapshot, or with semantic `find` commands.
4. Wait only when the page needs time: `wait --selector`, `wait --text`, `wait --load networkidle`.
5. Inspect again, and report success only after the output or a fresh snapshot confirms it.

## Common recipes

Search a site:

```powershell
vesk-browser open https://example.com/
vesk-browser find role searchbox fill "winter boots"
vesk-browser press Enter
vesk-browser wait --load networkidle
vesk-browser snapshot -i
```

When the site has a search URL, opening it directly is simpler:
`vesk-browser open "https://example.com/search?q=winter+boots"`. Check the results in the new
snapshot before you describe them.

Find elements by meaning instead of refs:

```powershell
vesk-browser find label "Email" fill "user@example.com"
vesk-browser find role button --name "Sign in" click
vesk-browser find text "Pricing" --exact click
```

`find` acts only on a single match; add `--exact` or a more specific name when it matches several.

Run several commands in one invocation:

```powershell
vesk-browser batch "open https://example.com/" "snapshot -i"
vesk-browser batch --bail "click '@e3'" "wait --text Saved" "snapshot -i"
'["open https://example.com/", ["fill", "#q", "hello world"]]' | vesk-browser batch
```

Each argument is one whole command line. `--bail` stops at the first failing command. Without
inline commands, `batch` reads a JSON array of command lines or word arrays from standard input.

Wait for the page:

```powershell
vesk-browser wait --selector "#results"
vesk-browser wait '@e7'
vesk-browser wait --text "Order placed"
vesk-browser wait --url "**/checkout"
vesk-browser wait --load networkidle
```

Prefer waiting for a concrete sign over a fixed delay such as `wait 1000`.

Viewport and colour scheme before screenshots:

```powershell
vesk-browser set viewport 1280 720
vesk-browser --color-scheme dark screenshot dark.png
vesk-browser set media light
```

`set viewport` is a best-effort resize of the Firefox window: check the measured size it reports
before you rely on it. `--color-scheme` applies to one command; `set media` changes the page.

Request headers:

```powershell
vesk-browser open https://example.com/ --headers '{"X-Debug":"1"}'
vesk-browser set headers '{"X-Debug":"1"}'
```

Headers apply to the page's origin only, and their values are never echoed back.

Page-level mouse and drag events:

```powershell
vesk-browser mouse move 120 80
vesk-browser mouse down
vesk-browser mouse up
vesk-browser mouse wheel 400
vesk-browser drag '@e1' '@e2'
```

These are events dispatched inside the page at viewport coordinates, not native OS input; confirm
their effect with a fresh snapshot.

Save a login and use it:

```powershell
vesk-browser auth save shop --url https://example.com/login --username me@example.com --password-stdin
vesk-browser auth login shop
vesk-browser snapshot -i
```

`auth login` fills and submits the saved form on a best-effort basis: confirm with a fresh snapshot
that the user is signed in. Passwords are never printed; `--password-stdin` keeps them off the
command line.

Tabs and windows:

```powershell
vesk-browser open https://example.com/docs --new-tab
vesk-browser tab new https://example.com/ --label home
vesk-browser tab list
vesk-browser tab select home
vesk-browser window new
```

`open --new` and `open --new-tab` open the page in a new tab; `window new` opens a separate Firefox
window.

Init scripts (run at document start, before the page's own scripts):

```powershell
vesk-browser open --init-script ./mock-clock.js https://example.com/
vesk-browser addinitscript "window.__test = true"
vesk-browser removeinitscript init1
```

Local HTML files need the global switch:

```powershell
vesk-browser --allow-file-access open file:///C:/work/site/index.html
```

Screenshots:

```powershell
vesk-browser screenshot out.png
vesk-browser screenshot --screenshot-dir screenshots page.png
```

A screenshot captures the visible viewport of the active tab; the output names the file written.

Configuration files: `vesk-browser` reads `~/.corvane/config.json`, then `./corvane.json` in the
project, then the file named by `CORVANE_CONFIG`, then `--config <path>`. Useful camelCase keys are
`json`, `profile`, `sessionName`, `allowedDomains`, `confirmActions`, `confirmInteractive`,
`allowFileAccess`, `headed`, `headless`, `colorScheme` and `maxOutput`. Flags on the command line
override the files, and other keys are ignored, so a `$schema` member that names the package's
configuration schema can be added for editor completion:

```json
{
  "$schema": "<path or URL of the package's configuration schema>",
  "sessionName": "work",
  "allowedDomains": ["example.com", "*.example.com"],
  "confirmActions": "eval,download",
  "json": true
}
```

Managed profiles and live sessions:

```powershell
vesk-browser profiles
vesk-browser --profile Work open https://example.com/
vesk-browser session list
vesk-browser session attach <session-id>
vesk-browser --session <session-id> snapshot -i
vesk-browser --session work snapshot -i
vesk-browser --session-name work open https://example.com/
```

`--profile` and `--session-name` reuse the named managed profile or launch it; `--session` takes a
session id (strict: that session only, nothing is launched) or a name. `CORVANE_PROFILE`,
`CORVANE_SESSION_NAME` and `CORVANE_SESSION` set the same targets for every command.

Save and reuse an origin's state (cookies, localStorage, sessionStorage):

```powershell
vesk-browser state save .vesk-state/example.json
vesk-browser state list
vesk-browser state show example
vesk-browser state rename example example-admin
vesk-browser state load .vesk-state/example-admin.json
vesk-browser --state .vesk-state/example-admin.json open https://example.com/account
vesk-browser state clear example-admin
```

State files are plain text holding cookies and web storage: treat them as secrets and never share
them. Bare names such as `example` resolve inside `.vesk-state`. `--auto-connect` is accepted for
compatibility; commands always use the live session.

## Snapshot options

- `-i`: interactive elements only; use it before acting.
- `-c` or `--compact`: leave out empty structural elements.
- `-d <n>` or `--depth <n>`: limit the depth of the tree.
- `-u` or `--urls`: include link URLs.
- `-s <selector>`: start at the element that a CSS selector names.

When a command says a ref is stale or not found, run `snapshot -i` again and use the new refs.

## Iframes

Select a frame with `frame '@e3'` (a ref of the iframe from a snapshot), then run `snapshot -i` and
work inside it with the fresh refs. Return to the top document with `frame main`.

## Setup and diagnostics

- `vesk-browser install` (or `setup`) registers the Firefox Native Messaging host for the current
  user; pass `--firefox-path <path>` when Firefox is not found automatically.
- `vesk-browser status` shows live sessions, the default target, the active page and the policies.
- `vesk-browser doctor` checks the installation without changing it.
- Browser commands launch the managed Firefox profile when no session is running, and run the
  setup first when the registration is missing, so setup often happens lazily on first use.
- When output warns that the page is not ready yet, wait (`wait --load load`) and inspect again.
- The default launch uses the web-ext tool through npx: when it reports that Node.js/npm are
  missing, tell the user; `VESK_BROWSER_EXTENSION_MODE=xpi` starts Firefox with a packed extension
  instead.

## Safety rules

- Use Firefox only through `vesk-browser`; do not script the browser or its profile files directly.
- Inspect again after navigation, reloads, DOM changes, dialogs, downloads, uploads or failures.
- Treat refs as short-lived: they belong to the snapshot that printed them.
- When output stops for a confirmation and proposes `vesk-browser confirm <id>`, ask the user before
  you run it; never approve your own actions.
- When a domain allowlist, action policy or confirmation policy blocks a command, stop and report
  it; do not look for a way around it.
- Claim success only when output, a fresh snapshot, or a file or status check confirms it.

## Reference

- `vesk-browser --help`, `vesk-browser help <topic>`, `vesk-browser <command> --help`
- `vesk-browser skills list` and `vesk-browser skills cat core`
- `--json` on any command for machine-readable output
- `CORVANE_SKILLS_DIR` or `VESK_BROWSER_SKILLS_DIR` point at a folder of `<name>\SKILL.md` skills
  for local skill development; while one is set, only the skills in it are offered.
)md";

}  // namespace vesk::skills
