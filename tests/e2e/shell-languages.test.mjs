// The program in its user's language, as a user of German and of Arabic has
// it (LANG=de_DE.UTF-8, LANG=ar_EG.UTF-8): the menus translated with their
// mnemonics and shortcuts (read from the accessibility tree), the window
// mirrored for Arabic, the local pages in that language and direction with
// numbers and prices in its format, and the store asked in that language.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startBench, appUnavailable } from './lib/bench.mjs';
import { accessibleTree, findNodes, a11yUnavailable } from './lib/a11y.mjs';
import { gate } from './lib/gate.mjs';

const OFFLINE = 'velmora://localhost/index.html?offline';

// A saved catalog of 3 parts and 1,200 variants, one priced over a thousand dollars.
function catalog() {
  const items = [];
  for (let p = 0; p < 3; p++) {
    const variants = [];
    for (let v = 0; v < 400; v++) variants.push({ sku: `VLM-${p}-${v}`, name: `Size ${v}`, base_price_cents: 123456, stock: '' });
    items.push({ slug: `fitting-${p}`, name: `Hydraulic fitting ${p}`, category: 'Fittings', variants });
  }
  return { at: '', items };
}

const LANGUAGES = [
  {
    name: 'German',
    env: { LANG: 'de_DE.UTF-8' },
    lang: 'de',
    dir: 'ltr',
    bar: [['Velmora', '<Alt>v'], ['Datei', '<Alt>d'], ['Bearbeiten', '<Alt>b'], ['Gehe zu', '<Alt>g'],
      ['Scanner', '<Alt>s'], ['Hilfe', '<Alt>h']],
    file: ['Neu laden <Primary>r', 'Gespeicherter Katalog <Primary><Shift>o'],
    edit: ['Rückgängig', 'Wiederholen', 'Ausschneiden', 'Kopieren', 'Einfügen', 'Alles auswählen'],
    heading: 'Gespeicherter Katalog',
    placeholder: 'Artikelnummer oder Name',
    count: '1.200 Teile',
    one: '1 Teil',
    price: '1.234,56\u00a0$',
    stock: 'Unbekannt',
    acceptLanguage: /^de-de\b.*\bde\b/i,
    error: ['Diese Seite konnte nicht geladen werden',
      'Der Shop hat die Verbindung nicht angenommen. Vielleicht ist er kurz nicht erreichbar.'],
  },
  {
    name: 'Arabic',
    env: { LANG: 'ar_EG.UTF-8' },
    lang: 'ar',
    dir: 'rtl',
    // ATK names an Arabic letter's key by its keysym.
    bar: [['Velmora', '<Alt>v'], ['ملف', '<Alt>Arabic_meem'], ['تحرير', '<Alt>Arabic_teh'],
      ['انتقل', '<Alt>Arabic_noon'], ['الماسح', '<Alt>Arabic_seen'], ['مساعدة', '<Alt>Arabic_ain']],
    file: ['أعد التحميل <Primary>r', 'الفهرس المحفوظ <Primary><Shift>o'],
    edit: ['تراجع', 'أعد', 'قص', 'انسخ', 'الصق', 'اختر الكل'],
    heading: 'الفهرس المحفوظ',
    placeholder: 'رمز المنتج أو الاسم',
    count: '١٬٢٠٠ قطعة',
    one: 'قطعة واحدة',
    price: '\u200f١٬٢٣٤٫٥٦\u00a0US$',
    stock: 'غير معروف',
    acceptLanguage: /^ar-eg\b.*\bar\b/i,
    error: ['تعذّر تحميل هذه الصفحة', 'لم يقبل المتجر الاتصال. ربما يكون متوقفًا للحظات.'],
  },
];

// ATK gives an item's mnemonic first in its key binding, its shortcut last.
const mnemonic = (n) => (n.keys ?? '').split(';')[0];
const shortcut = (n) => (n.keys ?? '').split(';').at(-1);

for (const language of LANGUAGES) {
  describe(`in ${language.name}`, { skip: gate(appUnavailable({ needAutomation: true }) || a11yUnavailable()) }, () => {
    let bench;
    let s;
    let site;
    before(async () => {
      bench = await startBench(`shell-languages-${language.lang}`);
      site = bench.config.site;
      const home = bench.newHome();
      // Only the language of a user of it: none of the runner's own variables.
      home.locale = { LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', LC_NUMERIC: '', ...language.env };
      fs.mkdirSync(home.appDir, { recursive: true });
      fs.writeFileSync(home.file('saved.json'), JSON.stringify(catalog()));
      s = await bench.session({ home });
    });
    after(async () => {
      await bench?.stop();
    });

    test('the menus: titles, items, mnemonics and shortcuts in the language; the bar mirrored for Arabic', async () => {
      const tree = await accessibleTree(bench.env, s.home.busAddress());
      const [bar] = findNodes(tree, (n) => n.role === 'menu bar');
      assert.deepEqual(bar.children.map((m) => [m.name, mnemonic(m)]), language.bar);
      const [, file, edit] = bar.children;
      assert.deepEqual(file.children.map((i) => `${i.name} ${shortcut(i)}`), language.file);
      assert.deepEqual(edit.children.filter((i) => i.role !== 'separator').map((i) => i.name), language.edit);
      // The bar's first menu stands at the start of the line: left, or right when mirrored.
      const xs = bar.children.map((m) => m.x);
      const leftToRight = xs.every((x, i) => i === 0 || x > xs[i - 1]);
      const rightToLeft = xs.every((x, i) => i === 0 || x < xs[i - 1]);
      assert.ok(language.dir === 'rtl' ? rightToLeft : leftToRight, `menus at ${xs.join(', ')}`);
    });

    test('the saved catalog: language, direction, texts and the locale\'s numbers and prices', async () => {
      await s.navigate(OFFLINE);
      const page = await s.waitForScript(() => {
        const rows = document.getElementById('rows').rows;
        if (document.getElementById('offline').hidden || rows.length === 0) return undefined;
        return {
          lang: document.documentElement.lang,
          dir: document.documentElement.dir,
          heading: document.getElementById('h').textContent,
          placeholder: document.getElementById('q').placeholder,
          count: document.getElementById('count').textContent,
          price: rows[0].cells[2].textContent,
          stock: rows[0].cells[3].textContent,
          direction: getComputedStyle(document.body).direction,
        };
      }, [], { timeout: 30000, what: 'the saved catalog to show' });
      assert.deepEqual(page, {
        lang: language.lang,
        dir: language.dir,
        heading: language.heading,
        placeholder: language.placeholder,
        count: language.count,
        price: language.price,
        stock: language.stock,
        direction: language.dir,
      });
      await s.run(() => {
        const q = document.getElementById('q');
        q.value = 'VLM-1-399';
        q.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await s.waitForScript((one) => document.getElementById('count').textContent === one || undefined,
        [language.one], { what: `the count of one part, "${language.one}"` });
    });

    test('the store is asked for pages in the language; its error page is in it too', async () => {
      const since = await bench.site.mark();
      await s.navigate(`${site}/test/landing`);
      const asked = await bench.site.waitForRequest((e) => e.path === '/test/landing', { since });
      const header = Object.entries(asked.headers).find(([k]) => k.toLowerCase() === 'accept-language');
      assert.match(header?.[1] ?? '', language.acceptLanguage);

      await bench.site.down('refuse');
      try {
        await s.run((href) => {
          const a = Object.assign(document.createElement('a'), { href, id: 'e2e-link', textContent: 'next' });
          document.body.prepend(a);
        }, `${site}/test/landing?after=stop`);
        await (await s.findElement('#e2e-link')).click();
        const shown = await s.waitForScript(() => {
          const reason = document.getElementById('reason');
          if (!location.href.startsWith('velmora://localhost/error.html?') || !reason?.textContent) return undefined;
          return [document.documentElement.lang, document.documentElement.dir,
            document.querySelector('h1').textContent, reason.textContent];
        }, [], { what: 'the program\'s error page' });
        assert.deepEqual(shown, [language.lang, language.dir, ...language.error]);
      } finally {
        await bench.site.up();
      }
    });
  });
}
