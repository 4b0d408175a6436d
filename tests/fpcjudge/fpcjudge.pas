{ The tests' judge of form files: Free Pascal's own form reader (its
  Classes unit) reads the form files the tests write, and converts text
  forms to binary ones so that tests have binary forms no one here encoded.

    fpcjudge check FILE        exit 0 when FILE, a text or binary form file
                               (with or without the 16-bit resource header),
                               is read whole; else the reason, exit 1
    fpcjudge tobinary IN OUT   the text form IN as a binary stream in OUT
    fpcjudge toresource IN OUT the same after a resource header
    fpcjudge totext FILE       a binary form file as a text form, to look at

  A binary stream is read as TReader reads it: TBinaryObjectReader takes
  the signature, then skips the form's object whole (every object's flags,
  creation-order index, class, name, properties and children). Where that
  driver does not read a value Delphi writes, this program reads it:
  vaCurrency and vaUTF8String (the driver's SkipValue leaves their bytes
  unread) and 21, Delphi's vaDouble (8 bytes; Free Pascal calls 21
  vaUString, a wide string). A type above 21 Delphi never writes and is
  refused (the driver would pass over it as if it held nothing). An
  object's flags byte is read as the driver reads it, bits it does not
  know ignored. The resource header is read by TStream.ReadResHeader; its
  size, which that ignores, must be the length of the stream after it. A
  text form is read by ObjectTextToBinary, and only blanks may follow its
  last "end". }
program fpcjudge;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils;

type
  TJudgeReader = class(TBinaryObjectReader)
  public
    procedure SkipValue; override;
  end;

procedure TJudgeReader.SkipValue;
var
  T: Byte;
begin
  T := Byte(NextValue);
  case T of
    Ord(vaCurrency), 21:
      begin
        // 8 bytes; read as an integer, since the driver's ReadCurrency
        // converts the bytes' integer to Currency and overflows
        ReadValue;
        ReadInt64;
      end;
    Ord(vaUTF8String):
      begin
        ReadValue;
        ReadString(vaUTF8String);
      end;
    22..255:
      raise EReadError.CreateFmt('unknown value type %d', [T]);
  else
    inherited SkipValue;
  end;
end;

function ReadAll(const FileName: string): TMemoryStream;
begin
  Result := TMemoryStream.Create;
  Result.LoadFromFile(FileName);
end;

function IsBinary(S: TMemoryStream): Boolean;
var
  P: PChar;
begin
  P := PChar(S.Memory);
  Result := ((S.Size >= 1) and (P[0] = #$FF)) or
            ((S.Size >= 4) and (P[0] = 'T') and (P[1] = 'P') and (P[2] = 'F') and (P[3] = '0'));
end;

procedure CheckBinary(S: TStream);
var
  Size: LongWord;
  R: TJudgeReader;
begin
  S.Position := 0;
  if S.ReadByte = $FF then
  begin
    S.Position := 0;
    S.ReadResHeader;
    S.Seek(-4, soCurrent);
    Size := LEtoN(S.ReadDWord);
    if Int64(Size) <> S.Size - S.Position then
      raise EReadError.CreateFmt('the resource header gives the stream %d bytes, the file holds %d',
                                 [Size, S.Size - S.Position]);
  end
  else
    S.Position := 0;
  R := TJudgeReader.Create(S, 4096);
  try
    R.ReadSignature;
    R.SkipComponent(True);
  finally
    R.Free; // hands the bytes it buffered but did not read back to S
  end;
  if S.Position <> S.Size then
    raise EReadError.CreateFmt('%d byte(s) after the form''s end at byte %d',
                               [S.Size - S.Position, S.Position]);
end;

procedure CheckText(S: TStream);
var
  Binary: TMemoryStream;
  C: Byte;
begin
  Binary := TMemoryStream.Create;
  try
    S.Position := 0;
    ObjectTextToBinary(S, Binary);
  finally
    Binary.Free;
  end;
  // The parser leaves the stream at the token after the form's last "end":
  // nothing but blanks may follow.
  while S.Position < S.Size do
  begin
    C := S.ReadByte;
    if not (C in [9, 10, 13, 32]) then
      raise EParserError.CreateFmt('text after the form''s end at byte %d', [S.Position - 1]);
  end;
end;

procedure ToBinary(const InName, OutName: string; Header: Boolean);
var
  Input, Output: TMemoryStream;
begin
  Input := ReadAll(InName);
  Output := TMemoryStream.Create;
  try
    if Header then
      ObjectTextToResource(Input, Output)
    else
      ObjectTextToBinary(Input, Output);
    Output.SaveToFile(OutName);
  finally
    Input.Free;
    Output.Free;
  end;
end;

procedure ToText(const FileName: string);
var
  Input: TMemoryStream;
  Output: THandleStream;
begin
  Input := ReadAll(FileName);
  Output := THandleStream.Create(StdOutputHandle);
  try
    if Input.ReadByte = $FF then
    begin
      Input.Position := 0;
      ObjectResourceToText(Input, Output);
    end
    else
    begin
      Input.Position := 0;
      ObjectBinaryToText(Input, Output);
    end;
  finally
    Input.Free;
    Output.Free;
  end;
end;

procedure Check(const FileName: string);
var
  S: TMemoryStream;
begin
  S := ReadAll(FileName);
  try
    if IsBinary(S) then
      CheckBinary(S)
    else
      CheckText(S);
  finally
    S.Free;
  end;
end;

var
  Mode: string;
begin
  Mode := ParamStr(1);
  try
    if (Mode = 'check') and (ParamCount = 2) then
      Check(ParamStr(2))
    else if (Mode = 'tobinary') and (ParamCount = 3) then
      ToBinary(ParamStr(2), ParamStr(3), False)
    else if (Mode = 'toresource') and (ParamCount = 3) then
      ToBinary(ParamStr(2), ParamStr(3), True)
    else if (Mode = 'totext') and (ParamCount = 2) then
      ToText(ParamStr(2))
    else
    begin
      WriteLn(StdErr, 'usage: fpcjudge check FILE | tobinary IN OUT | toresource IN OUT | totext FILE');
      Halt(2);
    end;
  except
    on E: Exception do
    begin
      WriteLn(E.ClassName, ': ', E.Message);
      Halt(1);
    end;
  end;
end.
