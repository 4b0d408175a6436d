inherited ChildForm: TChildForm
  Caption = 'Child'
  inherited conMain: TADOConnection
  end
  inherited qryOrders: TADOQuery
    SQL.Strings = (
      'select * from ORDERS where OPEN = 1')
  end
  inherited tblCustomers: TADOTable [2]
  end
  object qryChild: TADOQuery
    Connection = conMain
  end
end
