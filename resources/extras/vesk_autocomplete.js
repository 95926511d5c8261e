// Search box suggestions. The search page defines VeskAutoComplete_URL (the
// search program with vesk_ac=1) before this script and calls
// VeskAutoComplete_OnLoad with the search box's id once the page has loaded.
// While the visitor types, the program is asked for the suggestions that
// continue the typed words; it answers with ready, escaped items: one
// element of class vesk_ac_item per suggestion, whose click calls
// VeskAutoComplete_UseSuggestion, holding a link of the same class (href "#").
// This file is copied into a script element of the page, so it holds no
// closing tag of any kind.
var VeskAutoComplete_Box = null;
var VeskAutoComplete_List = null;
var VeskAutoComplete_Timer = null;
var VeskAutoComplete_Asked = 0;     // number of the latest request
var VeskAutoComplete_Selected = -1; // item chosen with the arrow keys
var VeskAutoComplete_LastText = null;

function VeskAutoComplete_OnLoad(boxId) {
  var box = document.getElementById(boxId);
  if (!box || typeof VeskAutoComplete_URL === 'undefined') return;
  VeskAutoComplete_Box = box;
  box.setAttribute('autocomplete', 'off');

  var list = document.createElement('div');
  list.className = 'vesk_ac_list';
  list.style.display = 'none';
  document.body.appendChild(list);
  VeskAutoComplete_List = list;

  // Keep the box focused while an item is clicked, and never follow the
  // items' "#" links.
  list.onmousedown = function (e) {
    e = e || window.event;
    if (e.preventDefault) e.preventDefault();
    return false;
  };
  list.onclick = function (e) {
    e = e || window.event;
    if (e.preventDefault) e.preventDefault();
    return false;
  };

  var changed = function () { VeskAutoComplete_Schedule(); };
  if (box.addEventListener) {
    box.addEventListener('input', changed, false);
    box.addEventListener('keyup', function (e) { if (!VeskAutoComplete_IsNavigationKey(e)) changed(); }, false);
    box.addEventListener('keydown', VeskAutoComplete_OnKeyDown, false);
    box.addEventListener('blur', function () { setTimeout(VeskAutoComplete_Hide, 150); }, false);
    window.addEventListener('resize', VeskAutoComplete_Place, false);
  } else if (box.attachEvent) {
    box.attachEvent('onkeyup', function (e) { if (!VeskAutoComplete_IsNavigationKey(e)) changed(); });
    box.attachEvent('onkeydown', VeskAutoComplete_OnKeyDown);
    box.attachEvent('onblur', function () { setTimeout(VeskAutoComplete_Hide, 150); });
  }
}

function VeskAutoComplete_IsNavigationKey(e) {
  var key = (e || window.event).keyCode;
  return key === 38 || key === 40 || key === 13 || key === 27;
}

function VeskAutoComplete_Schedule() {
  if (VeskAutoComplete_Timer) clearTimeout(VeskAutoComplete_Timer);
  VeskAutoComplete_Timer = setTimeout(VeskAutoComplete_Ask, 150);
}

function VeskAutoComplete_Ask() {
  VeskAutoComplete_Timer = null;
  var text = VeskAutoComplete_Box.value;
  if (text === VeskAutoComplete_LastText) return;
  VeskAutoComplete_LastText = text;
  if (text.replace(/^\s+|\s+$/g, '') === '') {
    VeskAutoComplete_Hide();
    return;
  }
  var request;
  try {
    request = window.XMLHttpRequest ? new XMLHttpRequest() : new ActiveXObject('Microsoft.XMLHTTP');
  } catch (err) {
    return;
  }
  var asked = ++VeskAutoComplete_Asked;
  var separator = VeskAutoComplete_URL.indexOf('?') >= 0 ? '&' : '?';
  request.open('GET', VeskAutoComplete_URL + separator + 'vesk_query=' + encodeURIComponent(text), true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    // An answer to an older request is dropped: the visitor typed on.
    if (asked !== VeskAutoComplete_Asked) return;
    if (request.status === 200) {
      VeskAutoComplete_Show(request.responseText);
    } else {
      VeskAutoComplete_Hide();
    }
  };
  request.send(null);
}

// The answer's items, each suggestion once.
function VeskAutoComplete_Show(answer) {
  var list = VeskAutoComplete_List;
  list.innerHTML = answer;
  var seen = {};
  var items = VeskAutoComplete_Items();
  for (var i = 0; i < items.length; ++i) {
    var text = items[i].textContent !== undefined ? items[i].textContent : items[i].innerText;
    if (seen.hasOwnProperty(text)) {
      list.removeChild(items[i]);
    } else {
      seen[text] = true;
    }
  }
  VeskAutoComplete_Selected = -1;
  if (VeskAutoComplete_Items().length === 0) {
    VeskAutoComplete_Hide();
    return;
  }
  VeskAutoComplete_Place();
  list.style.display = 'block';
}

function VeskAutoComplete_Items() {
  var found = [];
  var children = VeskAutoComplete_List.childNodes;
  for (var i = 0; i < children.length; ++i) {
    if (children[i].nodeType === 1 && /(^|\s)vesk_ac_item(\s|$)/.test(children[i].className)) found.push(children[i]);
  }
  return found;
}

// Below the search box, as wide as it.
function VeskAutoComplete_Place() {
  var box = VeskAutoComplete_Box, list = VeskAutoComplete_List;
  if (!box || !list) return;
  var rect = box.getBoundingClientRect();
  var scrollX = window.pageXOffset || document.documentElement.scrollLeft || 0;
  var scrollY = window.pageYOffset || document.documentElement.scrollTop || 0;
  list.style.left = (rect.left + scrollX) + 'px';
  list.style.top = (rect.bottom + scrollY) + 'px';
  list.style.minWidth = (rect.right - rect.left) + 'px';
}

function VeskAutoComplete_Hide() {
  if (!VeskAutoComplete_List) return;
  VeskAutoComplete_List.style.display = 'none';
  VeskAutoComplete_Selected = -1;
}

function VeskAutoComplete_Mark(index) {
  var items = VeskAutoComplete_Items();
  for (var i = 0; i < items.length; ++i) {
    items[i].className = i === index ? 'vesk_ac_item vesk_ac_selected' : 'vesk_ac_item';
  }
  VeskAutoComplete_Selected = index;
}

function VeskAutoComplete_OnKeyDown(e) {
  e = e || window.event;
  var list = VeskAutoComplete_List;
  if (!list || list.style.display === 'none') return true;
  var items = VeskAutoComplete_Items();
  var key = e.keyCode;
  if (key === 40 || key === 38) {
    var next = VeskAutoComplete_Selected + (key === 40 ? 1 : -1);
    if (next < -1) next = items.length - 1;
    if (next >= items.length) next = -1;
    VeskAutoComplete_Mark(next);
  } else if (key === 13 && VeskAutoComplete_Selected >= 0) {
    items[VeskAutoComplete_Selected].onclick();
  } else if (key === 27) {
    VeskAutoComplete_Hide();
  } else {
    return true;
  }
  if (e.preventDefault) e.preventDefault();
  return false;
}

// Called by an item: the suggestion becomes the query and is searched for.
function VeskAutoComplete_UseSuggestion(text) {
  var box = VeskAutoComplete_Box;
  VeskAutoComplete_Hide();
  if (!box) return;
  box.value = text;
  VeskAutoComplete_LastText = text;
  var form = box.form;
  if (!form) return;
  if (form.requestSubmit) {
    form.requestSubmit();
  } else {
    form.submit();
  }
}
