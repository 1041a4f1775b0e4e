#pragma once

// Marks a source text for the translation template: xgettext collects what
// stands in N_(...), and the text itself is left as it is. The texts stay
// English here; the shell looks up a text's translation where it shows it.
// The same definition as GLib's, so either header may come first.

#ifndef N_
#define N_(String) (String)
#endif
// A text looked up within a context, for one word that is said differently in
// two places: the menus' labels carry a mnemonic, a page's heading does not.
#ifndef NC_
#define NC_(Context, String) (String)
#endif
