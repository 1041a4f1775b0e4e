// The program's words in the user's language. When the program serves a
// script, it puts the translation the user reads in place of the English
// default below: its language and direction, the locale whose formats
// numbers, prices and dates take, and the translated texts by their English
// source. xgettext collects the texts from _("...") and n_("...", "...", n).
// Takes: nothing
// Gives: _, n_, LOCALE

const LOCALE = /*vlm-locale*/ { lang: "en", dir: "ltr", formats: "en-US", texts: {}, plurals: {} } /*vlm-locale-end*/;

function _(text) {
  return Object.hasOwn(LOCALE.texts, text) ? LOCALE.texts[text] : text;
}

let pluralRules = null;

// The text for `count` things: the English forms are "one" and "many"; a
// translation gives its form for a few counts, of which the one whose plural
// category is that of `count` serves.
function n_(one, many, count) {
  if (!Object.hasOwn(LOCALE.plurals, one)) {
    return count === 1 ? one : many;
  }
  pluralRules ??= new Intl.PluralRules(LOCALE.lang);
  const category = pluralRules.select(count);
  const forms = LOCALE.plurals[one];
  const same = forms.find(([sample]) => pluralRules.select(sample) === category);
  return (same ?? forms[forms.length - 1])[1];
}
