unit Gbk;
interface
{ ‚}Žì TADOTable }
var Q: TADOQuery;
implementation
end.
