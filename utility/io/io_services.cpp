#include "io_services.h"

IoServices::IoServices(Form1 &form, const QString &libraryFolder,
                       std::unique_ptr<SerialPortComponent> serialPort)
    : m_comm(serialPort ? std::move(serialPort) : std::make_unique<CommPort>(m_trap)), m_tcp(m_trap),
      m_library(m_trap, libraryFolder), m_ports(form, m_trap, *m_comm, m_tcp),
      m_dispatcher(form, m_trap, m_ports, *m_comm, m_tcp, m_library) {}

IoServices::~IoServices() = default;
