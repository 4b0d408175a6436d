program Project;

{ The fixture project: a form, an inherited form and a unit of data access
  code that uses the ADO classes in the ways real projects do. }

uses
  Classes,
  ADODB,
  Main in 'Main.pas' {MainForm},
  Child in 'Child.pas' {ChildForm},
  DataAccess in 'DataAccess.pas';

var
  Form: TChildForm;
  Log: TStringList;

begin
  Form := TChildForm.Create(nil);
  Log := TStringList.Create;
  try
    Form.LoadOrders(Log);
    if Form.conMain is TADOConnection then
      Log.Add('connected');
    WriteLn(Log.Text);
  finally
    Log.Free;
    Form.Free;
  end;
end.
