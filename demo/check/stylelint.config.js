// The demo page's style sheet may use only what Internet Explorer 11 supports (doiuse,
// over caniuse's data, for the browserslist in package.json). Partly supported
// features count too, but two whose missing parts the page does not use:
// - flexbox: IE 11 lacks the later spellings and has bugs with flex-basis in
//   shorthands and min-height on column containers; the page sets flex grow factors
//   only and sizes its column by its own height;
// - css-overflow: IE 11 lacks the two-value form and "clip"; the page uses one keyword.
"use strict";

module.exports = {
  plugins: ["stylelint-no-unsupported-browser-features"],
  rules: {
    "plugin/no-unsupported-browser-features": [true, {
      browsers: ["IE 11"],
      ignore: ["flexbox", "css-overflow"],
      severity: "error",
    }],
  },
};
