// What is kept of the pet's name, the one rule of the pages. The shell applies the same rule
// (src/settings/pet_name.cpp); src/settings/name_cases.json holds the cases both test suites check.

/**
 * At most this many user-perceived characters (grapheme clusters): the shell's limit, whose home
 * is its field table (src/settings/fields.hpp); both test suites hold their side to name_cases.json.
 */
export const NAME_MAX = 8;

/**
 * A character longer than this many code points, piled up with marks, ends the name before it:
 * eight of them could otherwise fill the settings file and tower over the card.
 */
export const CLUSTER_MAX = 32;

// Removed wherever they stand: controls (C0, DEL, C1), bidi controls, line and paragraph
// separators, and the invisible format characters and fillers, which could blank or reorder
// the card.
const REMOVED =
  /[\0-\x1f\x7f-\x9f\xad\u061c\u115f\u1160\u17b4\u17b5\u180e\u200b\u200e\u200f\u2028-\u202e\u2060-\u206f\u3164\uffa0\ufeff\ufff0-\ufffb\u{1bca0}-\u{1bca3}\u{1d173}-\u{1d17a}\u{e0000}-\u{e001f}\u{e0080}-\u{e00ff}\u{e01f0}-\u{e0fff}]/u;

// Joiners, variation selectors, the combining grapheme joiner and tag characters change the
// character before them; kept only right after a visible one (or another kept one of them).
const ATTACHING = /[\u034f\u180b-\u180d\u180f\u200c\u200d\ufe00-\ufe0f\u{e0020}-\u{e007f}\u{e0100}-\u{e01ef}]/u;

// Unicode White_Space, the set trimmed at both ends.
const BLANK = /[\t-\r \x85\xa0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/u;
const EDGE_BLANKS = /^[\t-\r \x85\xa0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t-\r \x85\xa0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/gu;

// A lone surrogate becomes U+FFFD, as the shell repairs ill-formed UTF-8.
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

export function graphemes(text: string): string[] {
  return Array.from(segmenter.segment(text), (s) => s.segment);
}

// The name with the characters above dropped and white space trimmed at both ends, not cut.
function visibleName(text: string): string {
  let kept = "";
  let afterVisible = false;
  for (const ch of text.replace(LONE_SURROGATE, "\ufffd")) {
    if (REMOVED.test(ch)) continue;
    if (ATTACHING.test(ch)) {
      if (afterVisible) kept += ch;
      continue;
    }
    afterVisible = !BLANK.test(ch);
    kept += ch;
  }
  return kept.replace(EDGE_BLANKS, "");
}

/**
 * The name as kept: the characters above dropped, white space trimmed at both ends, then cut
 * to NAME_MAX whole characters (or before the first longer than CLUSTER_MAX). Empty when nothing
 * visible is left.
 */
export function keptName(text: string): string {
  const kept: string[] = [];
  for (const { segment } of segmenter.segment(visibleName(text))) {
    if (kept.length === NAME_MAX || Array.from(segment).length > CLUSTER_MAX) break;
    kept.push(segment);
  }
  return kept.join("");
}

// Whether the whole visible name of `text` is kept, uncut.
const fits = (text: string) => keptName(text) === visibleName(text);

// Past this many UTF-16 units a field's text is not looked at further: no name needs it.
const FIELD_MAX_UNITS = 512;

/**
 * What the name field may hold: the longest run of whole characters from its start whose name is
 * kept whole (characters that will be dropped do not count).
 */
export function fitName(text: string): string {
  let fit = "";
  // Segments are found as they are walked, so a pasted flood costs no more than its start.
  for (const { segment } of segmenter.segment(text)) {
    const next = fit + segment;
    if (next.length > FIELD_MAX_UNITS || !fits(next)) break;
    fit = next;
  }
  return fit;
}

/**
 * An edit of the name field held to the limit as `maxlength` holds one: of what was typed or
 * pasted at the caret, only the whole characters that still fit stay, and the text around it
 * is kept. `before` is the field's text before the edit, `after` and `caret` after it.
 */
export function fitEdit(before: string, after: string, caret: number): { value: string; caret: number } {
  if (fits(after)) return { value: after, caret };
  let start = 0;
  while (start < caret && start < before.length && before[start] === after[start]) start++;
  const head = after.slice(0, start);
  const tail = after.slice(caret);
  if (!fits(head + tail)) {
    const value = fitName(after);
    return { value, caret: value.length };
  }
  let typed = "";
  for (const { segment } of segmenter.segment(after.slice(start, caret))) {
    if (typed.length + segment.length > FIELD_MAX_UNITS || !fits(head + typed + segment + tail)) break;
    typed += segment;
  }
  return { value: head + typed + tail, caret: head.length + typed.length };
}
