// The built-in offline page in Debian's headless Chromium, served with its real headers by
// vorna-pages-preview on loopback.
//
// Environment: VORNA_PAGES_PREVIEW (the preview program), VORNA_SERVICE_HOST (the host compiled
// into the pages).
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { once } from 'node:events';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

const SKIP = 77;
const require = createRequire(import.meta.url);
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch {
  console.log('SKIP: tests/browser/node_modules is missing; run scripts/setup-deps to install playwright-core');
  process.exit(SKIP);
}

const previewProgram = process.env.VORNA_PAGES_PREVIEW;
const serviceHost = process.env.VORNA_SERVICE_HOST;
assert.ok(previewProgram, 'VORNA_PAGES_PREVIEW must name the preview program');
assert.ok(serviceHost, 'VORNA_SERVICE_HOST must name the compiled-in service host');
const APP_URL = `https://${serviceHost}/select`;

let preview;
let baseUrl;
let browser;

before(async () => {
  preview = spawn(previewProgram, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  baseUrl = await new Promise((resolve, reject) => {
    preview.on('exit', (code) => reject(new Error(`preview exited with ${code}`)));
    preview.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (match) resolve(match[1]);
    });
  });
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  if (preview && preview.exitCode === null) {
    preview.kill('SIGTERM');
    await once(preview, 'exit');
  }
});

// A fresh page on the offline page. Every request that is not for the preview server stays on
// the machine: requests for the hosted start page are recorded and answered locally, by default
// with "204 No Content", which cancels the navigation and keeps the offline page inspectable.
async function openOfflinePage() {
  const context = await browser.newContext();
  const page = await context.newPage();
  const record = { violations: [], consoleErrors: [], requests: [], appRequests: 0 };
  const hosted = { answer: 'no-content', waiters: [] };
  const nextAppRequest = () => new Promise((resolve) => hosted.waiters.push(resolve));

  await context.route('**/*', async (route) => {
    const url = route.request().url();
    if (url.startsWith(baseUrl)) return route.continue();
    if (url !== APP_URL) {
      record.requests.push(url);
      return route.abort();
    }
    record.appRequests += 1;
    hosted.waiters.splice(0).forEach((resolve) => resolve());
    if (hosted.answer === 'no-content') return route.fulfill({ status: 204 });
    return route.fulfill({ status: 200, contentType: 'text/html', body: '<p>hosted</p>' });
  });
  page.on('request', (request) => {
    if (request.url().startsWith(baseUrl)) record.requests.push(request.url());
  });
  page.on('console', (message) => {
    if (message.type() === 'error' || /Content.Security.Policy/i.test(message.text())) {
      record.consoleErrors.push(message.text());
    }
  });
  await page.exposeFunction('__vornaViolation', (text) => record.violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__vornaViolation(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });

  const response = await page.goto(baseUrl, { waitUntil: 'load' });
  return { context, page, record, response, hosted, nextAppRequest };
}

test('offline page renders under its style nonce without policy violations', async () => {
  const { context, page, record, response } = await openOfflinePage();
  try {
    const colours = await page.evaluate(() => ({
      body: getComputedStyle(document.body).backgroundColor,
      button: getComputedStyle(document.getElementById('retry')).backgroundColor,
      buttonText: getComputedStyle(document.getElementById('retry')).color,
      svgWidth: getComputedStyle(document.querySelector('svg')).width,
    }));
    assert.deepEqual(colours, {
      body: 'rgb(6, 9, 18)',
      button: 'rgb(56, 213, 247)',
      buttonText: 'rgb(6, 12, 26)',
      svgWidth: '72px',
    });
    const headers = response.headers();
    assert.equal(headers['content-type'], 'text/html');
    assert.equal(headers['access-control-allow-origin'], 'http://vorna.localhost');
    // Browsers hide the nonce attribute from the DOM; the property keeps it.
    const nonce = await page.evaluate(() => document.querySelector('style').nonce);
    assert.match(nonce, /^[0-9]{1,20}$/);
    assert.match(headers['content-security-policy'], new RegExp(`'nonce-${nonce}'`));

    assert.equal(await page.title(), 'VORNA \u2014 Tidak ada koneksi');
    assert.equal(await page.textContent('#retry'), 'Coba lagi');
    assert.equal(await page.textContent('#status'), '');
    assert.match(await page.textContent('p'), new RegExp(`server ${serviceHost.replace(/\./g, '\\.')}\\. Periksa`));

    assert.deepEqual(record.violations, []);
    assert.deepEqual(record.consoleErrors, []);
    // The page loads nothing but itself and its script.
    assert.deepEqual(record.requests.filter((url) => !url.endsWith('/favicon.ico')),
                     [baseUrl, `${baseUrl}offline.js`]);
  } finally {
    await context.close();
  }
});

test('retry button shows the status text, then navigates to the hosted start page', async () => {
  const { context, page, record, hosted, nextAppRequest } = await openOfflinePage();
  try {
    for (let click = 1; click <= 2; click += 1) {
      const requested = nextAppRequest();
      await page.click('#retry');
      await requested;
      assert.equal(record.appRequests, click);
      const status = await page.textContent('#status');
      assert.equal(status, 'Menghubungkan\u2026');
      assert.equal([...status].at(-1), '\u2026');
    }

    // Once the hosted page answers, it replaces the offline page without a history entry.
    hosted.answer = 'page';
    const historyLength = await page.evaluate(() => history.length);
    await Promise.all([page.waitForURL(APP_URL), page.click('#retry')]);
    assert.equal(await page.textContent('p'), 'hosted');
    assert.equal(await page.evaluate(() => history.length), historyLength);
    assert.deepEqual(record.violations, []);
  } finally {
    await context.close();
  }
});

test('coming back online navigates without touching the status line', async () => {
  const { context, page, record, nextAppRequest } = await openOfflinePage();
  try {
    await context.setOffline(true);
    assert.equal(record.appRequests, 0, 'going offline does nothing');
    const requested = nextAppRequest();
    await context.setOffline(false);
    await requested;
    assert.equal(record.appRequests, 1);
    assert.equal(await page.textContent('#status'), '');
    assert.deepEqual(record.violations, []);
  } finally {
    await context.close();
  }
});
