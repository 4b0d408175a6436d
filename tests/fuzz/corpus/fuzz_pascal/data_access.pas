unit DataAccess;

{ Data access code outside the forms: parameters, results, class calls,
  casts, variables and fields of the ADO classes. }

interface

uses
  Classes, ADODB;

type
  // A query of our own, derived from the ADO one.
  TReportQuery = class(TADOQuery)
  public
    Title: string;
  end;

  TQueryList = array of TADOQuery;

  TDataHolder = class
  private
    FQuery: TADOQuery;
  public
    Tables: array[0..1] of ADODB.TADOTable;
    property Query: TADOQuery read FQuery write FQuery;
  end;

const
  NoConnection: TADOConnection = nil;

function NewQuery(AConnection: TADOConnection; const ASql: string): TADOQuery;
procedure OpenQuery(Q: TADOQuery);
function CountOpen(const Sets: array of TADODataSet): Integer;
procedure CloseAll(AOwner: TComponent);
function FindProc(AOwner: TComponent): TADOStoredProc;

implementation

function NewQuery(AConnection: TADOConnection; const ASql: string): TADOQuery;
begin
  Result := TADOQuery.Create(nil);
  Result.Connection := AConnection;
  Result.SQL.Text := ASql; { 'TADOQuery' in a comment stays }
end;

procedure OpenQuery(Q: TADOQuery);
var
  Tmp: TADOQuery;
begin
  Tmp := Q;
  if Tmp.Connection = nil then
    Tmp.Connection := NoConnection;
  Tmp.Open;
end;

function CountOpen(const Sets: array of TADODataSet): Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := Low(Sets) to High(Sets) do
    if Sets[I].Active then
      Inc(Result);
end;

procedure CloseAll(AOwner: TComponent);
var
  I: Integer;
begin
  for I := 0 to AOwner.ComponentCount - 1 do
    if AOwner.Components[I] is TADODataSet then
      TADODataSet(AOwner.Components[I]).Close
    else if AOwner.Components[I] is TADOQuery then
      (AOwner.Components[I] as TADOQuery).Close;
end;

function FindProc(AOwner: TComponent): TADOStoredProc;
var
  I: Integer;
begin
  Result := nil;
  for I := 0 to AOwner.ComponentCount - 1 do
    if AOwner.Components[I] is TADOStoredProc then
      Result := TADOStoredProc(AOwner.Components[I]);
end;

end.
