// Date range fields of the search form. The form's date buttons call
// displayDatePicker(fieldId, unused, format) with the format "dmy" or "mdy";
// for now this shows the expected format and puts the cursor in the field.
function displayDatePicker(fieldId, unused, format) {
  var field = document.getElementById(fieldId);
  if (!field) return;
  field.placeholder = format === 'mdy' ? 'mm/dd/yyyy' : 'dd/mm/yyyy';
  field.focus();
}
