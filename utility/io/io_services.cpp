/*
 * Builds the I/O objects in the header's declaration order, so each one that takes references to
 * other members gets ones that already exist.
 */
#include "io/io_services.h"

IoServices::IoServices(IoView &view, SessionState &session, const QString &libraryFolder,
                       std::unique_ptr<SerialPortComponent> serialPort)
    : m_comm(serialPort ? std::move(serialPort) : std::make_unique<CommPort>(m_trap)), m_tcp(m_trap),
      m_library(m_trap, libraryFolder), m_ports(view, session, m_trap, *m_comm, m_tcp),
      m_dispatcher(view, session, m_trap, m_ports, *m_comm, m_tcp, m_library) {}

IoServices::~IoServices() = default;
