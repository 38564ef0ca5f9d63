// Texts a trader types into the R and percent fields, with the number each must count as, or the sentence
// the field must say instead of saving. One table for the journal's reader, the figures built on it and the
// editor in the real page (tests/e2e/journal_typed_numbers.test.mjs).

export const TYPED_NUMBERS = [
  // Minus signs: the typographic minus and the dashes a loss is printed with.
  { text: '\u22121R', value: -1 },
  { text: '\u22121%', value: -1 },
  { text: '\u20130.5R', value: -0.5 },
  { text: '\u20122R', value: -2 },
  { text: '\u20141.25R', value: -1.25 },
  { text: '\uFF0D3%', value: -3 },
  { text: '-0.75R', value: -0.75 },
  { text: '+1.5R', value: 1.5 },
  // Decimal commas where nothing else could be meant.
  { text: '+1,5R', value: 1.5 },
  { text: '+0,75%', value: 0.75 },
  { text: '\u22122,25R', value: -2.25 },
  { text: '0,500%', value: 0.5 },
  { text: ',5R', value: 0.5 },
  { text: '1,5000R', value: 1.5 },
  { text: '1.234,5%', value: 1234.5 },
  { text: '1,234.5%', value: 1234.5 },
  { text: '1,000,000%', value: 1000000 },
  // The first number of a longer text; a comma followed by a space ends it.
  { text: '2.5% (0,5R)', value: 2.5 },
  { text: 'R: \u22122, then 1', value: -2 },
  { text: '1R, 2R', value: 1 },
  // Texts without a number count as nothing and raise nothing.
  { text: 'big win', value: null },
  { text: '', value: null },
  // A comma that could as well group thousands, and separators that make no one number: never guessed.
  { text: '+1,500R', value: null, problem: 'Could not read "+1,500": write +1500 or +1.500, with a point before the decimals.' },
  { text: '\u221212,345%', value: null, problem: 'Could not read "\u221212,345": write \u221212345 or \u221212.345, with a point before the decimals.' },
  { text: '1.5.2R', value: null, problem: 'Could not read "1.5.2" as one number: write it with a point before the decimals, like +1.5.' },
  { text: '1,2.5%', value: null, problem: 'Could not read "1,2.5" as one number: write it with a point before the decimals, like +1.5.' },
];
