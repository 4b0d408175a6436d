unit U; interface
var Q: TADOQuery;
implementation
uses BexarinthUnit;
end.
