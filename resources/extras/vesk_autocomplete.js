// Search box suggestions. The search page sets VeskAutoComplete_URL before
// this script and calls VeskAutoComplete_OnLoad with the search box's id.
function VeskAutoComplete_OnLoad(boxId) {
  var box = document.getElementById(boxId);
  if (box) box.setAttribute('autocomplete', 'off');
}
