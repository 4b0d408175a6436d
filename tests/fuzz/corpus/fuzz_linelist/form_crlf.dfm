object MainForm: TMainForm
  Left = 192
  Caption = 'Ö÷´°¿Ú'
  object ADOConnection1: TADOConnection
    ConnectionString = 'Provider=SQLOLEDB.1'
    Left = 24
  end
  object Panel1: TPanel
    object ADOQuery1: TADOQuery
      Connection = ADOConnection1
      SQL.Strings = (
        'select * from t')
    end
  end
  object DataSource1: TDataSource
    DataSet = ADOQuery1
  end
  object tblOrders: TADOTable
  end
end
