// The demo page's script may use only what Internet Explorer 11 has: its language
// (ECMAScript 5, checked by es-x) and its browser objects (checked by compat against
// MDN's data for the browserslist in package.json).
"use strict";

// The tools live outside the clone (scripts/check-page.sh): plugins are taken from there.
const modules = process.env.VARNOQ_PAGE_CHECK_MODULES;
const load = (name) => require(modules ? require.resolve(name, { paths: [modules] }) : name);
const compat = load("eslint-plugin-compat");
const esx = load("eslint-plugin-es-x");

module.exports = [
  {
    files: ["**/*.js"],
    languageOptions: {
      // Read as any script, so that es-x names each later feature it finds.
      ecmaVersion: "latest",
      sourceType: "script",
      globals: { window: "readonly", document: "readonly", XMLHttpRequest: "readonly",
                 setTimeout: "readonly" },
    },
    plugins: { compat, "es-x": esx },
    settings: { browsers: ["IE 11"], polyfills: [] },
    rules: {
      "compat/compat": "error",
      ...esx.configs["flat/restrict-to-es5"].rules,
      "no-undef": "error",
      // What the compatibility data does not see: a call that exists, but acts otherwise.
      "no-restricted-syntax": ["error", {
        selector: "CallExpression[callee.property.name='toggle'][arguments.length>1]",
        message: "Internet Explorer 11 ignores classList.toggle's second argument.",
      }],
    },
  },
];
