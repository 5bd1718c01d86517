// The operator page inside the launcher. The launcher calls five functions of the page
// (progress, DownloadComplete, DownloadFailed, SetFileName, LoginOK), and
// DownloadWaiting where the page has it; the page drives
// the launcher by navigating to command addresses on its own host: /zudar.php starts
// the game with the login data after "&gamedata=", /exit quits, /small minimises,
// /retry runs a failed update again.
"use strict";

var SERVERS = [
  { id: 1, name: "Harbour", load: "light" },
  { id: 2, name: "Citadel", load: "busy" },
  { id: 3, name: "Old Town", load: "light" },
  { id: 4, name: "Frontier", load: "full" }
];

var page = { ready: false, chosen: null, complete: false, failed: "", percent: 0, file: "",
             note: "", waiting: "", loggingIn: false, autoStarted: false };

function $(id) { return document.getElementById(id); }

// classList.toggle's second argument is ignored by Internet Explorer 11.
function setClass(element, name, on) {
  if (on) element.classList.add(name);
  else element.classList.remove(name);
}

// --- called by the launcher -------------------------------------------------------
// The launcher may call before the page has finished loading: the calls only record
// state, and show() draws it once the page is there.

function progress(percent) {
  var value = Math.max(0, Math.min(100, parseInt(percent, 10) || 0));
  if (value > page.percent) page.percent = value;
  show();
}

function DownloadComplete() {
  if (page.complete) return; // the launcher repeats this every second
  page.complete = true;
  page.percent = 100;
  page.file = "";
  show();
  if (autoLogin()) startAutoLogin();
}

// The update did not succeed; reason is a few plain words. Repeated every second while
// the launcher waits for the player to try again.
function DownloadFailed(reason) {
  if (page.failed === String(reason || "unknown reason")) return;
  page.failed = String(reason || "unknown reason");
  page.complete = false;
  page.file = "";
  show();
}

function retryUpdate() {
  page.failed = "";
  page.percent = 0;
  show();
  window.location.href = "/retry";
}

// The resource host is busy and the launcher waits before it asks again: text says how
// long ("the resource host is busy; trying again in 5 s"), once a second; an empty text
// when it asks again.
function DownloadWaiting(text, seconds) {
  page.waiting = String(text || "");
  show();
}

function SetFileName(path) {
  page.file = String(path);
  show();
}

function LoginOK() {
  page.note = "Login confirmed.";
  show();
}

function show() {
  if (!page.ready) return;
  $("bar-fill").style.width = page.percent + "%";
  $("percent").textContent = page.percent + " %";
  $("status").textContent = page.failed ? "The update failed: " + page.failed + "."
                          : page.complete ? "The game is up to date."
                          : page.waiting ? page.waiting.charAt(0).toUpperCase() +
                                           page.waiting.slice(1) + "\u2026"
                          : page.percent > 0 ? "Updating the game\u2026"
                          : "Checking for updates\u2026";
  setClass(document.body, "failed", !!page.failed);
  $("retry").hidden = !page.failed;
  $("file").textContent = page.file ? "Fetching " + page.file : "";
  $("login-note").textContent = page.note;
  updateEnterButton();
}

// --- the page itself ------------------------------------------------------------

function autoLogin() {
  return /[?&]autologin=1(&|$)/.test(window.location.search);
}

function chooseServer(server) {
  page.chosen = server;
  var items = document.querySelectorAll("#server-list li");
  for (var i = 0; i < items.length; i++)
    setClass(items[i], "chosen", items[i].getAttribute("data-id") === String(server.id));
  $("chosen-name").textContent = server.name;
  updateEnterButton();
}

function updateEnterButton() {
  var button = $("enter");
  button.disabled = !page.complete || !page.chosen || page.loggingIn;
  if (page.failed) button.textContent = "The update failed";
  else if (!page.complete) button.textContent = "Waiting for the update\u2026";
  else if (!page.chosen) button.textContent = "Choose a server";
  else button.textContent = "Enter " + page.chosen.name;
}

function ticket() {
  var hex = "";
  for (var i = 0; i < 12; i++) hex += Math.floor(Math.random() * 16).toString(16);
  return hex;
}

// The login data travels to the game in the address: only characters that need no
// escaping (the account is checked against [A-Za-z0-9_] by the form).
function enterGame(account) {
  page.loggingIn = true;
  updateEnterButton();
  page.note = "Logging in as " + account + "\u2026";
  show();
  var data = "account=" + account + ",server=" + page.chosen.id + ",ticket=" + ticket();
  window.location.href = "/zudar.php?server=" + page.chosen.id + "&gamedata=" + data;
}

function onSubmit(event) {
  event.preventDefault();
  if (!page.complete || !page.chosen) return;
  var account = $("account").value;
  if (!/^[A-Za-z0-9_]{1,24}$/.test(account)) {
    page.note = "Account names use letters, digits and _ only.";
    show();
    return;
  }
  enterGame(account);
}

// Unattended demo: fill the form, tell the demo server the page is ready (it takes a
// screenshot), and log in once it answers that it is done.
function startAutoLogin() {
  if (!page.ready || page.autoStarted) return;
  page.autoStarted = true;
  chooseServer(SERVERS[1]);
  $("account").value = "demo";
  $("password").value = "demo-password";
  page.note = "Logging in automatically\u2026";
  show();
  var request = new XMLHttpRequest();
  request.open("GET", "/demo/ready");
  request.send();
  waitForGo();
}

function waitForGo() {
  var request = new XMLHttpRequest();
  request.open("GET", "/demo/proceed?t=" + Date.now());
  request.onload = function () {
    if (request.status === 200) enterGame("demo");
    else setTimeout(waitForGo, 300);
  };
  request.onerror = function () { setTimeout(waitForGo, 1000); };
  request.send();
}

function buildServerList() {
  var list = $("server-list");
  SERVERS.forEach(function (server) {
    var item = document.createElement("li");
    item.setAttribute("data-id", String(server.id));
    var name = document.createElement("span");
    name.textContent = server.id + ". " + server.name;
    var load = document.createElement("span");
    load.className = "load " + server.load;
    load.textContent = server.load;
    item.appendChild(name);
    item.appendChild(load);
    item.addEventListener("click", function () { chooseServer(server); });
    list.appendChild(item);
  });
}

document.addEventListener("DOMContentLoaded", function () {
  buildServerList();
  $("login-form").addEventListener("submit", onSubmit);
  $("exit").addEventListener("click", function () { window.location.href = "/exit"; });
  $("minimise").addEventListener("click", function () { window.location.href = "/small"; });
  $("retry").addEventListener("click", retryUpdate);
  page.ready = true;
  show();
  if (page.complete && autoLogin()) startAutoLogin();
});
